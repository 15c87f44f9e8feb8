// Files dropped on the window reach the page stores through the shell's routing.
import { test, expect, openShell, watchConsole } from "./dev-server";

const SKIPPED =
  "Tarvolin works with video, audio, PDF and PNG/JPG images. Word → PDF and other Office files are coming soon.";

test("a drop goes to the right page and counts the files no page takes", async ({ page, server }) => {
  const problems = watchConsole(page);
  const routed: string[] = [];
  page.on("console", (m) => {
    if (m.text().startsWith("tarvolin-page: drop routed:")) routed.push(m.text());
  });
  await openShell(page, server);
  await expect(page.getByRole("heading", { level: 1, name: "Convert" })).toBeVisible();
  await page.getByRole("button", { name: "Settings" }).click();

  const drop = async (paths: string[]) =>
    expect((await server.api.post("/test/drop", { data: { paths } })).status()).toBe(200);

  await drop(["/media/a.mp4", "/media/b.mp4", "/docs/report.pdf", "/docs/letter.docx"]);
  const toast = page.getByRole("status").locator(".toast");
  await expect(toast).toHaveCount(1);
  await expect(toast.locator(".toast-title")).toHaveText("1 file skipped");
  await expect(toast.locator(".toast-detail")).toHaveText(SKIPPED);
  await expect(page.getByRole("heading", { level: 1, name: "Convert" })).toBeVisible();
  await expect(page.locator(".drop-overlay")).toHaveCount(0);

  await drop(["/scans/page.PNG", "/scans/cover.jpeg"]);
  await expect(page.getByRole("heading", { level: 1, name: "PDF tools" })).toBeVisible();

  await page.getByRole("button", { name: "Dismiss" }).click();
  await drop(["/notes/a.txt", "/notes/b.odt", "/<b>x</b>.md"]);
  await expect(toast.locator(".toast-title")).toHaveText("3 files skipped");
  await expect(page.getByRole("heading", { level: 1, name: "PDF tools" })).toBeVisible();

  expect(routed).toEqual([
    "tarvolin-page: drop routed: 2 media, 1 pdf, 0 images, 1 skipped",
    "tarvolin-page: drop routed: 0 media, 0 pdf, 2 images, 0 skipped",
    "tarvolin-page: drop routed: 0 media, 0 pdf, 0 images, 3 skipped",
  ]);
  expect(problems).toEqual([]);
});
