// The PDF tools page driven from the keyboard alone, against the real back end.
import { test, expect, type App } from "./pages-support";

test.describe.configure({ timeout: 120_000 });

// What has the keyboard focus: its accessible name and the job row or file row it sits in.
async function focused(app: App): Promise<{ name: string; row: string }> {
  return app.page.evaluate(() => {
    const e = document.activeElement as HTMLElement | null;
    const name = e?.getAttribute("aria-label") ?? e?.textContent?.trim() ?? "";
    const row = e?.closest(".dl-row, .file-row")?.querySelector(".dl-title")?.textContent ?? "";
    return { name, row };
  });
}

// Presses Tab until the focus is on the element with this name (and in this row, when given).
async function tabTo(app: App, name: string, row?: string) {
  for (let i = 0; i < 60; i++) {
    const f = await focused(app);
    if (f.name === name && (row === undefined || f.row.startsWith(row))) return;
    await app.page.keyboard.press("Tab");
  }
  throw new Error(`Tab never reached "${name}"${row ? ` in the row of ${row}` : ""}`);
}

// Holds every call of `cmd` the page makes until `release`, so key presses made meanwhile all come
// while the first call waits for its answer. `made` counts the held calls once the page has sent
// everything it meant to: it sends a call of its own, which the route sees only after every
// request the page sent before it, and answers it here without the back end.
async function holdCalls(app: App, cmd: string) {
  const mark = "e2e:mark";
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  let held = 0;
  await app.page.route("**/ipc/invoke", async (route) => {
    const call = route.request().postDataJSON() as { cmd?: string };
    if (call.cmd === mark) return route.fulfill({ json: { ok: true, value: null } });
    if (call.cmd !== cmd) return route.fallback();
    held++;
    await released;
    await route.continue();
  });
  return {
    release,
    async made(): Promise<number> {
      await app.page.evaluate(async (m) => {
        await fetch("/ipc/invoke", { method: "POST", body: JSON.stringify({ cmd: m, args: {} }) });
      }, mark);
      return held;
    },
  };
}

test("from the keyboard: a tool and an image format chosen with the arrow keys, started, cancelled, and tried again twice before the back end answers gives one new job", async ({
  app,
}) => {
  const { page } = app;
  const keys = page.keyboard;
  // One job at a time, held by a long conversion, so the PDF job waits and can be cancelled.
  const settings = await app.invoke<Record<string, unknown>>("get_settings");
  await app.invoke("save_settings", { settings: { ...settings, maxParallel: 1 } });
  await app.invoke("start_convert", { requests: [{ input: app.file("long.mkv"), target: "webm" }] });
  await expect(page.locator(".dl-row", { hasText: "long.mkv" }).locator(".dl-meta")).toHaveText(/%|processed/, {
    timeout: 30_000,
  });

  await tabTo(app, "PDF tools");
  await keys.press("Enter");
  await expect(page.getByRole("button", { name: "PDF tools" })).toHaveAttribute("aria-current", "page");
  const tools = page.getByRole("radiogroup", { name: "PDF tool" });
  await tabTo(app, "PDF → Word");
  for (let i = 0; i < 5; i++) await keys.press("ArrowRight");
  await expect(tools.getByRole("radio", { name: "PDF → Images" })).toHaveAttribute("aria-checked", "true");
  await expect(tools.getByRole("radio", { name: "PDF → Images" })).toBeFocused();

  await app.dialog(app.file("report.pdf"));
  await tabTo(app, "Choose a PDF");
  await keys.press("Enter");
  await expect(page.locator(".file-row .dl-title")).toHaveText("report.pdf");

  await tabTo(app, "PNG");
  await keys.press("ArrowRight");
  const formats = page.getByRole("radiogroup", { name: "Image format" });
  await expect(formats.getByRole("radio", { name: "JPG (smaller)" })).toHaveAttribute("aria-checked", "true");
  // One tab stop per group: the next Tab leaves the image formats.
  await keys.press("Tab");
  expect((await focused(app)).name).not.toBe("PNG");

  await tabTo(app, "Save 3 pages as JPG");
  await keys.press("Enter");
  await expect(page.locator(".toast", { hasText: "Added to the queue" })).toBeVisible();
  const pdfRows = page.locator(".dl-row", { hasText: "report.pdf" });
  await expect(pdfRows.locator(".dl-meta")).toHaveText("Waiting…");

  await tabTo(app, "Cancel", "report.pdf");
  await keys.press("Enter");
  await expect(pdfRows.locator(".dl-meta")).toHaveText("Cancelled");
  await keys.press("Shift+Tab");
  expect(await focused(app)).toEqual({ name: "Try again", row: expect.stringContaining("report.pdf") });
  const starts = await holdCalls(app, "start_pdf");
  await keys.press("Enter");
  await keys.press("Enter");
  const made = await starts.made();
  starts.release();
  expect(made, "start commands sent by two presses of Try again").toBe(1);

  await expect(pdfRows).toHaveCount(2);
  const tryAgain = pdfRows.getByRole("button", { name: "Try again" });
  await expect(tryAgain).not.toHaveAttribute("aria-disabled");
  await expect(tryAgain).toBeFocused();
  const jobs = await app.invoke<{ target: string; status: string }[]>("list_jobs");
  expect(jobs.filter((j) => j.target === "jpg").map((j) => j.status).sort()).toEqual(["cancelled", "queued"]);
});
