// Jobs started through the channel show in the sidebar's badges while they are active.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test, expect, invoke, openShell, watchConsole } from "./dev-server";

let media: string;
test.beforeAll(() => {
  media = mkdtempSync(join(tmpdir(), "tarvolin-e2e-media-"));
  const make = (args: string[]) => {
    const run = spawnSync("ffmpeg", ["-v", "error", "-y", ...args], { encoding: "utf8" });
    if (run.status !== 0) throw new Error(`ffmpeg could not make a fixture: ${run.error ?? run.stderr}`);
  };
  make(["-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-t", "120", "-c:v", "libx264", "-preset", "ultrafast", join(media, "long.mp4")]);
  make(["-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", join(media, "short.wav")]);
});
test.afterAll(() => rmSync(media, { recursive: true, force: true }));

test("a conversion counts on the Convert badge until it ends", async ({ page, server }) => {
  const problems = watchConsole(page);
  await openShell(page, server);
  const convert = page.getByRole("navigation").getByRole("button", { name: /^Convert/ });
  const pdf = page.getByRole("navigation").getByRole("button", { name: /^PDF tools/ });
  await expect(page.locator(".nav .badge")).toHaveCount(0);

  const [longId] = (await invoke(server, "start_convert", {
    requests: [{ input: join(media, "long.mp4"), target: "webm" }],
  })) as string[];
  await expect(convert.locator(".badge")).toHaveText("1");
  await expect(pdf.locator(".badge")).toHaveCount(0);

  // A second job that runs to its end while the first is still going.
  const [shortId] = (await invoke(server, "start_convert", {
    requests: [{ input: join(media, "short.wav"), target: "mp3" }],
  })) as string[];
  await expect
    .poll(async () => ((await invoke(server, "list_jobs")) as { id: string; status: string }[]).find((j) => j.id === shortId)?.status)
    .toBe("done");
  await expect(convert.locator(".badge")).toHaveText("1");

  await invoke(server, "cancel_job", { id: longId });
  await expect(page.locator(".nav .badge")).toHaveCount(0);
  expect(problems).toEqual([]);
});
