// The Settings page: every change is stored by the back end, survives a reload and takes effect.
import { mkdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { test, expect, type App } from "./pages-support";

test.describe.configure({ timeout: 90_000 });

async function openSettings(app: App) {
  await app.page.getByRole("button", { name: "Settings" }).click();
  await expect(app.page.getByRole("heading", { name: "Settings", level: 1 })).toBeVisible();
}

const pathField = (app: App) => app.page.locator(".path-field .ellipsis");

test("every setting is stored, survives a reload and is applied", async ({ app }) => {
  const { page } = app;
  const out = join(app.dir, "converted");
  mkdirSync(out);
  await openSettings(app);

  await expect(pathField(app)).toHaveText("Same folder as the original");
  await expect(page.getByRole("button", { name: "Reset" })).toHaveCount(0);
  await app.dialog(null);
  await page.getByRole("button", { name: "Choose" }).click();
  await expect(pathField(app)).toHaveText("Same folder as the original");
  await app.dialog(out);
  await page.getByRole("button", { name: "Choose" }).click();
  await expect(pathField(app)).toHaveText(out);

  await page.getByRole("radiogroup", { name: "Default quality" }).getByRole("radio", { name: "Smaller file" }).click();
  await expect(page.getByRole("radio", { name: "Smaller file" })).toHaveAttribute("aria-checked", "true");
  const reveal = page.getByRole("checkbox", { name: "Show the file when done" });
  // The box follows the stored value, which changes when the back end's reply arrives.
  await page.locator(".switch").click();
  await expect(reveal).toBeChecked();
  const parallel = page.getByLabel("Files converted at the same time");
  await expect(parallel.locator("option")).toHaveText(["1", "2", "3", "4"]);
  await parallel.selectOption("3");
  await page.getByRole("radio", { name: "Dark" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");

  await expect
    .poll(() => app.invoke("get_settings"))
    .toEqual({ outputDir: out, defaultQuality: "small", maxParallel: 3, theme: "dark", revealWhenDone: true });

  await page.reload();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "dark");
  await openSettings(app);
  await expect(pathField(app)).toHaveText(out);
  await expect(page.getByRole("radio", { name: "Smaller file" })).toHaveAttribute("aria-checked", "true");
  await expect(reveal).toBeChecked();
  await expect(parallel).toHaveValue("3");

  // The Convert page starts from the default quality, and the next job writes into the folder.
  await page.getByRole("button", { name: "Convert", exact: true }).click();
  const input = app.file("clip-b.mp4");
  await app.drop([input], () => expect(page.locator(".file-row .dl-title")).toHaveText("clip-b.mp4", { timeout: 2000 }));
  await expect(page.getByRole("radiogroup", { name: "Quality" }).getByRole("radio", { name: "Smaller file" })).toHaveAttribute(
    "aria-checked",
    "true",
  );
  await expect(page.getByText(`Saved to ${out}`)).toBeVisible();
  await page.getByRole("button", { name: "MP3" }).click();
  await page.getByRole("button", { name: "Convert 1 to MP3" }).click();
  await expect(page.locator(".dl-row .dl-meta", { hasText: /^Done · / })).toHaveCount(1, { timeout: 60_000 });
  const result = join(out, "clip-b.mp3");
  expect(statSync(result).size).toBeGreaterThan(100);
  const jobs = await app.invoke<{ request: { quality: string } }[]>("list_jobs");
  expect(jobs[0]?.request.quality).toBe("small");
  // Show the file when done: the finished job's output is revealed once, without a click.
  await expect.poll(() => app.opened()).toEqual([{ action: "reveal", paths: [result] }]);

  await openSettings(app);
  await page.getByRole("button", { name: "Reset" }).click();
  await expect(pathField(app)).toHaveText("Same folder as the original");
  await page.getByRole("radio", { name: "System" }).click();
  await expect(page.locator("html")).not.toHaveAttribute("data-theme", /.*/);
  await page.getByRole("radio", { name: "Light" }).click();
  await expect(page.locator("html")).toHaveAttribute("data-theme", "light");
  await expect.poll(async () => (await app.invoke<{ outputDir: unknown }>("get_settings")).outputDir).toBeNull();
});

test("a long folder path is cut at its start so the folder's own name stays visible", async ({ app }) => {
  const { page } = app;
  const deep = join(app.dir, ...Array.from({ length: 12 }, (_, i) => `nested-folder-${i}`), "Final Folder");
  mkdirSync(deep, { recursive: true });
  await openSettings(app);
  await app.dialog(deep);
  await page.getByRole("button", { name: "Choose" }).click();
  const field = pathField(app);
  await expect(field).toHaveText(deep);
  const clipped = await field.evaluate((el) => el.scrollWidth > el.clientWidth);
  expect(clipped).toBe(true);
  // The end of the path lies inside the visible box: right-aligned text cut on the left.
  const ends = await field.evaluate((el) => {
    const range = document.createRange();
    const text = el.querySelector("bdi")!.firstChild!;
    range.setStart(text, text.textContent!.length - 1);
    range.setEnd(text, text.textContent!.length);
    const last = range.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    return last.right <= box.right + 1 && last.left >= box.left;
  });
  expect(ends).toBe(true);
});
