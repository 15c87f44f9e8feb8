import { defineConfig } from "vitest/config";

// The development server runs on 1421 and passes the host channel on to the developer tool
// (`tarvolin-dev serve`), whose address is given in TARVOLIN_DEV_HOST.
const devHost = process.env.TARVOLIN_DEV_HOST;

// The developer tool refuses foreign origins; the page's own origin here is the dev server's,
// so the proxy passes calls on as the tool's own (same token, no foreign Origin header).
const toDevHost = devHost
  ? {
      target: devHost,
      changeOrigin: true,
      configure: (proxy: { on: (e: "proxyReq", f: (req: { removeHeader(n: string): void }) => void) => void }) =>
        proxy.on("proxyReq", (req) => req.removeHeader("origin")),
    }
  : undefined;

export default defineConfig({
  server: {
    port: 1421,
    strictPort: true,
    proxy: toDevHost ? { "/ipc": toDevHost, "/test": toDevHost } : undefined,
  },
  // JSX goes through esbuild's own automatic runtime; no framework plugin is needed.
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    rollupOptions: {
      // The icon library marks its modules "use client", which means nothing outside a server renderer.
      onwarn(warning, warn) {
        if (warning.code !== "MODULE_LEVEL_DIRECTIVE") warn(warning);
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test/setup.ts"],
    restoreMocks: true,
  },
});
