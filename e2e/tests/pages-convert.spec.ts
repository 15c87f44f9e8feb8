// The Convert page and the job list against the real back end and real ffmpeg.
import { copyFileSync, existsSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, expect, probeDuration, type App } from "./pages-support";

test.describe.configure({ timeout: 120_000 });

const rows = (app: App) => app.page.locator(".file-row");
const jobRow = (app: App, name: string | RegExp) => app.page.locator(".dl-row", { hasText: name });
const toast = (app: App, title: string) => app.page.locator(".toast", { hasText: title });

async function dropMedia(app: App, paths: string[]) {
  await app.drop(paths, () => expect(rows(app).filter({ hasNotText: "Reading" })).toHaveCount(paths.length, { timeout: 2000 }));
}

async function setParallel(app: App, maxParallel: number) {
  const settings = await app.invoke<Record<string, unknown>>("get_settings");
  await app.invoke("save_settings", { settings: { ...settings, maxParallel } });
}

test("two videos and an audio file become MP3s, each row going from waiting through a percentage to done", async ({ app }) => {
  const { page } = app;
  await setParallel(app, 1);
  const tone = app.file("tone.wav");
  await dropMedia(app, [app.file("clip-a.mp4"), tone, app.file("clip-b.mp4")]);
  await expect(rows(app).nth(1)).toContainText("4:00 · Audio");
  await page.getByRole("button", { name: "MP3", exact: true }).click();
  await page.getByRole("button", { name: "Convert 3 to MP3" }).click();
  await expect(toast(app, "3 files added to the queue")).toBeVisible();
  await expect(page.getByText("Drop video or audio files here")).toBeVisible();

  await expect(page.locator(".dl-row .dl-meta", { hasText: /^Done · \d/ })).toHaveCount(3, { timeout: 60_000 });
  const history = await app.metaHistory();
  const toneHistory = history[tone] ?? [];
  expect(toneHistory[0]).toBe("Waiting…");
  expect(toneHistory.some((t) => /^\d+%$/.test(t))).toBe(true);
  expect(toneHistory[toneHistory.length - 1]).toMatch(/^Done · \d+(\.\d)? (KB|MB)$/);
  for (const name of ["clip-a", "tone", "clip-b"]) {
    const out = join(app.dir, `${name}.mp3`);
    expect(statSync(out).size).toBeGreaterThan(0);
  }
  expect(probeDuration(join(app.dir, "tone.mp3"))).toBeCloseTo(240, 0);

  const done = jobRow(app, "tone.wav");
  await done.getByRole("button", { name: "Open" }).click();
  await done.getByRole("button", { name: "Show in folder" }).click();
  const out = join(app.dir, "tone.mp3");
  await expect.poll(() => app.opened()).toEqual([
    { action: "open", paths: [out] },
    { action: "reveal", paths: [out] },
  ]);
  await expect(page.locator(".section-head")).toContainText("Conversions");
  await page.getByRole("button", { name: "Clear finished" }).click();
  await expect(page.locator(".dl-row")).toHaveCount(0);
});

test("two videos merge into one file in the order shown", async ({ app }) => {
  const { page } = app;
  await dropMedia(app, [app.file("clip-a.mp4"), app.file("clip-b.mp4")]);
  await page.getByRole("radio", { name: "Merge into one file" }).click();
  await expect(page.getByRole("button", { name: "GIF" })).toBeDisabled();
  await expect(page.getByText("Total length 0:05. Saved to the folder of the first file")).toBeVisible();
  await page.getByRole("button", { name: "Move clip-b.mp4 up" }).click();
  await expect(page.locator(".file-row .dl-title").first()).toHaveText("clip-b.mp4");
  await page.getByRole("button", { name: "Merge 2 files into MP4" }).click();
  await expect(toast(app, "Merging 2 files into one MP4")).toBeVisible();
  await expect(jobRow(app, "Done ·")).toHaveCount(1, { timeout: 60_000 });
  const out = join(app.dir, "clip-b merged.mp4");
  expect(probeDuration(out)).toBeCloseTo(5, 0);
});

test("one file is trimmed; nonsense in the trim fields disables the start button", async ({ app }) => {
  const { page } = app;
  await dropMedia(app, [app.file("clip-a.mp4")]);
  await page.getByRole("button", { name: "More options" }).click();
  const start = page.getByLabel("Start time");
  const end = page.getByLabel("End time");
  await expect(end).toHaveAttribute("placeholder", "0:03");
  const button = page.getByRole("button", { name: "Convert 1 to MP4" });
  for (const [s, e] of [["abc", ""], ["0:02", "0:01"], ["1:2:3:4", ""], ["", "<b>x</b>"]]) {
    await start.fill(s!);
    await end.fill(e!);
    await expect(end).toHaveClass(/invalid/);
    await expect(button).toBeDisabled();
  }
  // A time past the end passes here; the back end's own message comes back in a toast.
  await start.fill("");
  await end.fill("9:00");
  await button.click();
  await expect(toast(app, "Couldn't start the conversion")).toContainText(
    "The clip range is invalid: the end must be after the start and within the file.",
  );
  await start.fill("0:01");
  await end.fill("0:02.5");
  await expect(end).not.toHaveClass(/invalid/);
  await button.click();
  await expect(jobRow(app, "Done ·")).toHaveCount(1, { timeout: 60_000 });
  expect(probeDuration(join(app.dir, "clip-a (1).mp4"))).toBeCloseTo(1.5, 0);
});

test("a long job is cancelled mid-run and leaves no output", async ({ app }) => {
  const { page } = app;
  await dropMedia(app, [app.file("long.mkv")]);
  await page.getByRole("button", { name: "WebM" }).click();
  await page.getByRole("button", { name: "Convert 1 to WebM" }).click();
  const row = jobRow(app, "long.mkv");
  await expect(row.locator(".dl-meta")).toHaveText(/^\d+%$/, { timeout: 30_000 });
  await expect(row.locator(".progress > span")).toHaveAttribute("style", /width: \d/);
  await row.getByRole("button", { name: "Cancel" }).click();
  await expect(row.locator(".dl-meta")).toHaveText("Cancelled");
  await expect(row.getByRole("button", { name: "Try again" })).toBeVisible();
  expect(existsSync(join(app.dir, "long.webm"))).toBe(false);
});

test("a job that failed because its output name was taken tries again under a free name", async ({ app }) => {
  const { page } = app;
  await setParallel(app, 1);
  await dropMedia(app, [app.file("long.mkv")]);
  await page.getByRole("button", { name: "WebM" }).click();
  await page.getByRole("button", { name: "Convert 1 to WebM" }).click();
  const blocker = jobRow(app, "long.mkv");
  await expect(blocker.locator(".dl-meta")).toHaveText(/%|processed/, { timeout: 30_000 });

  await dropMedia(app, [app.file("clip-b.mp4")]);
  await page.getByRole("button", { name: "MP3" }).click();
  await page.getByRole("button", { name: "Convert 1 to MP3" }).click();
  const waiting = jobRow(app, "clip-b.mp4");
  await expect(waiting.locator(".dl-meta")).toHaveText("Waiting…");
  // The name chosen for it is taken while it waits for its turn.
  writeFileSync(join(app.dir, "clip-b.mp3"), "taken");
  await blocker.getByRole("button", { name: "Cancel" }).click();
  const failed = waiting.locator(".dl-meta.danger");
  await expect(failed).toHaveText("A file with the same name already exists in the output folder.");
  await expect(toast(app, "Couldn't convert clip-b.mp4")).toBeVisible();

  await waiting.getByRole("button", { name: "Try again" }).click();
  await expect(jobRow(app, "clip-b.mp4")).toHaveCount(2);
  await expect(jobRow(app, "clip-b.mp4").first().locator(".dl-meta")).toHaveText(/^Done · /, { timeout: 60_000 });
  expect(statSync(join(app.dir, "clip-b (1).mp3")).size).toBeGreaterThan(100);
  await expect(jobRow(app, "clip-b.mp4").nth(1).locator(".dl-meta")).toHaveClass(/danger/);
});

test("a missing output folder is reported by the back end in a toast and nothing is queued", async ({ app }) => {
  const { page } = app;
  const settings = await app.invoke<Record<string, unknown>>("get_settings");
  await app.invoke("save_settings", { settings: { ...settings, outputDir: join(app.dir, "gone") } });
  await page.reload();
  await dropMedia(app, [app.file("clip-a.mp4")]);
  await expect(page.getByText(`Saved to ${join(app.dir, "gone")}`)).toBeVisible();
  await page.getByRole("button", { name: "Convert 1 to MP4" }).click();
  const shown = toast(app, "Couldn't start the conversion");
  await expect(shown.locator(".toast-detail")).toHaveText(/.+/);
  await expect(rows(app)).toHaveCount(1);
  expect(await app.invoke("list_jobs")).toEqual([]);
});

test("a double click on the start button starts one batch", async ({ app }) => {
  const { page } = app;
  await dropMedia(app, [app.file("clip-a.mp4")]);
  await page.getByRole("button", { name: "Convert 1 to MP4" }).dblclick();
  await expect(jobRow(app, "Done ·")).toHaveCount(1, { timeout: 60_000 });
  expect(await app.invoke<unknown[]>("list_jobs")).toHaveLength(1);
});

test("hostile and very long file names show as text without breaking the layout", async ({ app }) => {
  const { page } = app;
  const names = [
    `quote "double" 'single' <img src=x onerror=alert(1)> &amp; x.mp4`,
    `\u202Ekcatta\u202C rtl \u200F mark.mp4`,
    `${"very-long-name-".repeat(14)}end.mp4`,
  ];
  const paths = names.map((n) => {
    const p = join(app.dir, n);
    copyFileSync(app.file("clip-b.mp4"), p);
    return p;
  });
  await dropMedia(app, paths);
  for (const n of names) await expect(page.locator(".file-row .dl-title", { hasText: n })).toHaveCount(1);
  await expect(page.locator(".file-row img")).toHaveCount(0);
  const card = await page.locator(".card").boundingBox();
  for (const row of await rows(app).all()) {
    const box = await row.boundingBox();
    expect(box!.x + box!.width).toBeLessThanOrEqual(card!.x + card!.width + 0.5);
  }
  const viewport = page.viewportSize()!;
  const scrollWidth = await page.evaluate(() => document.documentElement.scrollWidth);
  expect(scrollWidth).toBeLessThanOrEqual(viewport.width);
});

test("an invalid trim end is drawn with the danger border, a valid one is not", async ({ app }) => {
  const { page } = app;
  await page.emulateMedia({ colorScheme: "light" });
  await dropMedia(app, [app.file("clip-a.mp4")]);
  await page.getByRole("button", { name: "More options" }).click();
  const start = page.getByLabel("Start time");
  const end = page.getByLabel("End time");
  const border = () => end.evaluate((e) => getComputedStyle(e).borderTopColor);
  const danger = "rgb(220, 38, 38)";
  // Focused while typing, and after the focus has moved on.
  for (const [s, e, invalid] of [["0:02", "0:01", true], ["abc", "", true], ["0:01", "0:02", false]] as const) {
    await start.fill(s);
    await end.fill(e);
    if (invalid) await expect.poll(border).toBe(danger);
    else await expect.poll(border).not.toBe(danger);
    await page.getByRole("heading", { name: "Convert", level: 1 }).click();
    if (invalid) await expect.poll(border).toBe(danger);
    else await expect.poll(border).toBe("rgb(207, 207, 216)");
  }
});

test("the mode control is an inline strip as wide as its two options", async ({ app }) => {
  const { page } = app;
  await dropMedia(app, [app.file("clip-a.mp4"), app.file("clip-b.mp4")]);
  const strip = page.getByRole("radiogroup", { name: "What to do with the files" });
  const box = (await strip.boundingBox())!;
  const first = (await strip.getByRole("radio").first().boundingBox())!;
  const last = (await strip.getByRole("radio").last().boundingBox())!;
  // 3 px of inner spacing on either side of the options.
  expect(box.width).toBeCloseTo(last.x + last.width - first.x + 6, 0);
  const card = (await page.locator(".card").boundingBox())!;
  expect(box.width).toBeLessThan(card.width / 2);
});

test("a file dropped while a slow start is under way stays listed; the sent files go", async ({ app }) => {
  const { page } = app;
  // The start probes every input before it answers, one after another: many files make it slow.
  const count = 100;
  const blips = Array.from({ length: count }, (_, i) => {
    const p = join(app.dir, `blip-${String(i).padStart(3, "0")}.wav`);
    copyFileSync(app.file("blip.wav"), p);
    return p;
  });
  await app.drop(blips, () => expect(page.locator(".file-row")).not.toHaveCount(0, { timeout: 2000 }));
  await expect(rows(app).filter({ hasNotText: "Reading" })).toHaveCount(count, { timeout: 60_000 });
  const button = page.locator(".convert-foot .btn.primary");
  await expect(button).toHaveText(`Convert ${count} to MP3`);
  await button.click();
  await expect(button).toHaveAttribute("aria-busy", "true");
  const late = app.file("clip-b.mp4");
  await app.drop([late], () =>
    expect(page.locator(".file-row .dl-title", { hasText: "clip-b.mp4" })).toHaveCount(1, { timeout: 2000 }),
  );
  // The late file was listed before the start answered, or this test shows nothing.
  await expect(button, "the start answered before the late file was listed").toHaveAttribute("aria-busy", "true", {
    timeout: 100,
  });
  await expect(toast(app, `${count} files added to the queue`)).toBeVisible({ timeout: 60_000 });
  await expect(rows(app)).toHaveCount(1);
  await expect(rows(app).locator(".dl-title")).toHaveText("clip-b.mp4");
  await expect(page.getByRole("button", { name: "Convert 1 to MP4" })).toBeEnabled();
});
