// Screenshots of the three pages with real content, light and dark, written to e2e/screenshots.
import { join } from "node:path";
import { test, expect, ensureScreenshotDir, type App } from "./pages-support";

test.describe.configure({ timeout: 120_000 });

async function setTheme(app: App, theme: "light" | "dark") {
  const settings = await app.invoke<Record<string, unknown>>("get_settings");
  await app.invoke("save_settings", { settings: { ...settings, theme } });
  await app.page.reload();
  await expect(app.page.locator("html")).toHaveAttribute("data-theme", theme);
  await expect(app.page.locator(".content h1")).toBeVisible();
}

test("the pages with files and jobs, light and dark", async ({ app }) => {
  const { page } = app;
  const dir = ensureScreenshotDir();
  // The content area scrolls, not the page: make the window tall enough for the job list.
  await page.setViewportSize({ width: 1200, height: 1280 });

  // Jobs: three done and a long one left running.
  await app.invoke("start_convert", {
    requests: [
      { input: app.file("clip-a.mp4"), target: "mp3" },
      { input: app.file("clip-b.mp4"), target: "m4a" },
    ],
  });
  await app.invoke("start_pdf", { request: { op: "rotate", input: app.file("report.pdf"), degrees: 90 } });
  await app.invoke("start_convert", { requests: [{ input: app.file("long.mkv"), target: "webm" }] });

  for (const theme of ["light", "dark"] as const) {
    await setTheme(app, theme);
    await app.drop([app.file("clip-a.mp4"), app.file("tone.wav"), app.file("clip-b.mp4")], () =>
      expect(page.locator(".file-row .dl-title")).toHaveCount(3, { timeout: 2000 }),
    );
    await expect(page.locator(".dl-row .dl-meta", { hasText: /^Done/ })).toHaveCount(3, { timeout: 60_000 });
    await expect(page.locator(".dl-row .dl-meta", { hasText: /%$/ })).toHaveCount(1, { timeout: 30_000 });
    await page.getByRole("button", { name: "M4A (AAC)" }).click();
    await page.screenshot({ path: join(dir, `convert-${theme}.png`), fullPage: true });

    await page.getByRole("button", { name: "PDF tools" }).click();
    await page.getByRole("radiogroup", { name: "PDF tool" }).getByRole("radio", { name: "Merge" }).click();
    await app.drop([app.file("report.pdf"), app.file("notes.pdf")], () =>
      expect(page.locator(".file-row .dl-title")).toHaveCount(2, { timeout: 2000 }),
    );
    await page.screenshot({ path: join(dir, `pdf-tools-${theme}.png`), fullPage: true });

    await page.getByRole("button", { name: "Settings" }).click();
    await expect(page.getByRole("heading", { name: "Settings", level: 1 })).toBeVisible();
    await page.screenshot({ path: join(dir, `settings-${theme}.png`), fullPage: true });
  }
});
