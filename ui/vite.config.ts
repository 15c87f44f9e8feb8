import { defineConfig } from "vitest/config";

// The development server runs on 1421 and passes the host channel on to the developer tool
// (`tarvolin-dev serve`), whose address is given in TARVOLIN_DEV_HOST.
const devHost = process.env.TARVOLIN_DEV_HOST;

export default defineConfig({
  server: {
    port: 1421,
    strictPort: true,
    proxy: devHost ? { "/ipc": devHost, "/test": devHost } : undefined,
  },
  build: { outDir: "dist", emptyOutDir: true },
  test: { environment: "node" },
});
