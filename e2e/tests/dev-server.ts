// Starts `tarvolin-dev serve` from $TARVOLIN_BUILD for one test file and stops it afterwards.
import { test as base, APIRequestContext, request as newRequest } from "@playwright/test";
import { spawn, ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

export interface DevServer {
  url: string; // the page URL with its token
  origin: string;
  token: string;
  api: APIRequestContext; // carries the token header
}

function start(): Promise<{ child: ChildProcess; url: string; dataDir: string }> {
  const build = process.env.TARVOLIN_BUILD;
  if (!build) throw new Error("TARVOLIN_BUILD must name the build folder that holds tarvolin-dev");
  const dataDir = mkdtempSync(join(tmpdir(), "tarvolin-e2e-"));
  const child = spawn(join(build, "tarvolin-dev"), ["serve", "--data-dir", dataDir], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (url) => resolve({ child, url: url.trim(), dataDir }));
    child.once("exit", (code) => reject(new Error(`tarvolin-dev serve exited with ${code}`)));
  });
}

// A server with its own fresh data folder; `stop` ends it and removes the folder.
export async function startDevServer(): Promise<DevServer & { stop: () => Promise<void> }> {
  const { child, url, dataDir } = await start();
  const parsed = new URL(url);
  const token = parsed.searchParams.get("token") ?? "";
  const api = await newRequest.newContext({
    baseURL: parsed.origin,
    extraHTTPHeaders: { "X-Tarvolin-Token": token },
  });
  const stop = async () => {
    await api.dispose();
    const exited = new Promise((resolve) => child.once("exit", resolve));
    child.kill("SIGTERM");
    await exited;
    rmSync(dataDir, { recursive: true, force: true });
  };
  return { url, origin: parsed.origin, token, api, stop };
}

export const test = base.extend<{}, { server: DevServer }>({
  server: [
    async ({}, use) => {
      const { stop, ...server } = await startDevServer();
      await use(server);
      await stop();
    },
    { scope: "worker" },
  ],
});

export { expect } from "@playwright/test";
