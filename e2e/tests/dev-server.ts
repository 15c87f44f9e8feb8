// Starts `tarvolin-dev serve` from $TARVOLIN_BUILD for one test file and stops it afterwards.
import { test as base, APIRequestContext, Page, request as newRequest } from "@playwright/test";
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

// Calls a back-end command through the channel; fails with the command's error text.
export async function invoke(server: DevServer, cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const res = await server.api.post("/ipc/invoke", { data: { cmd, args } });
  const answer = (await res.json()) as { ok: boolean; value?: unknown; error?: unknown };
  if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`);
  return answer.value;
}

// Collects console errors, uncaught page errors and failed requests, to be expected empty.
export function watchConsole(page: Page): string[] {
  const problems: string[] = [];
  page.on("console", (m) => {
    // Chromium asks for /favicon.ico on its own; the start page names no icon and the host has none.
    if (m.location().url.endsWith("/favicon.ico")) return;
    if (m.type() === "error" || m.type() === "warning") problems.push(`console ${m.type()}: ${m.text()}`);
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("requestfailed", (r) => {
    // The event stream is cut when the page goes away; that is not a failed load.
    if (!r.url().includes("/ipc/events")) problems.push(`request failed: ${r.url()} ${r.failure()?.errorText}`);
  });
  page.on("response", (r) => {
    if (r.status() >= 400) problems.push(`${r.status()} ${r.url()}`);
  });
  return problems;
}

// Opens the page and returns once the shell is drawn and the host's event stream is connected, so
// that events sent from then on reach the page (the host registers a stream before answering it).
export async function openShell(page: Page, server: DevServer): Promise<void> {
  const connected = page.waitForResponse((r) => r.url().includes("/ipc/events"));
  const drawn = page.waitForEvent("console", (m) => m.text() === "tarvolin-page: shell drawn");
  await page.goto(server.url);
  await Promise.all([connected, drawn]);
}

export { expect } from "@playwright/test";
