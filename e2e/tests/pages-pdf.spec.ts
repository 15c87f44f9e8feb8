// The PDF tools page against the real back end and real PDFium: each tool from drop to done, its
// output read back from the disk by independent tools.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test, expect, type App } from "./pages-support";

test.describe.configure({ timeout: 90_000 });

const jobRow = (app: App, name: string | RegExp) => app.page.locator(".dl-row", { hasText: name });
const toast = (app: App, title: string) => app.page.locator(".toast", { hasText: title });

function pdfPages(path: string): number {
  execFileSync("qpdf", ["--check", path], { stdio: "ignore" });
  const info = execFileSync("pdfinfo", [path]).toString();
  return Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
}
function pdfText(path: string): string {
  return execFileSync("pdftotext", ["-layout", path, "-"]).toString();
}
// Files the job wrote: everything in the folder that is not one of the inputs.
const made = (app: App, inputs: string[], pattern: RegExp) =>
  readdirSync(app.dir)
    .filter((f) => pattern.test(f) && !inputs.some((i) => i.endsWith(`/${f}`)))
    .sort();

async function choose(app: App, label: string) {
  await app.page.getByRole("radiogroup", { name: "PDF tool" }).getByRole("radio", { name: label }).click();
}

async function openPdfPage(app: App) {
  await app.page.getByRole("button", { name: "PDF tools" }).click();
  await expect(app.page.getByRole("heading", { name: "PDF tools", level: 1 })).toBeVisible();
}

async function dropPdfs(app: App, paths: string[], listed: number) {
  await app.drop(paths, () =>
    expect(app.page.locator(".file-row").filter({ hasNotText: "Reading" })).toHaveCount(listed, { timeout: 2000 }),
  );
}

async function startAndFinish(app: App, button: string) {
  await app.page.getByRole("button", { name: button }).click();
  await expect(toast(app, "Added to the queue")).toBeVisible();
  await expect(app.page.locator(".dl-row .dl-meta").first()).toHaveText(/^Done · \d/, { timeout: 60_000 });
}

test("merge: two PDFs in the chosen order become one", async ({ app }) => {
  const { page } = app;
  const inputs = [app.file("report.pdf"), app.file("notes.pdf")];
  await openPdfPage(app);
  await choose(app, "Merge");
  await dropPdfs(app, inputs, 2);
  const size = `${(statSync(inputs[0]!).size / 1024).toFixed(1)} KB`;
  await expect(page.locator(".file-row .dl-meta").first()).toHaveText(`3 pages · ${size}`);
  await page.getByRole("button", { name: "Move notes.pdf up" }).click();
  await startAndFinish(app, "Merge 2 PDFs");
  await expect(jobRow(app, "notes.pdf + 1 more (merged)")).toBeVisible();
  const out = join(app.dir, "notes merged.pdf");
  expect(pdfPages(out)).toBe(5);
  expect(pdfText(out).indexOf("Meeting notes")).toBeLessThan(pdfText(out).indexOf("Quarterly report"));
});

test("split: every page, then page ranges, and a bad range shows the back end's message", async ({ app }) => {
  const { page } = app;
  const input = app.file("report.pdf");
  await openPdfPage(app);
  await choose(app, "Split");
  await app.dialog(input);
  await page.getByRole("button", { name: "Choose a PDF" }).click();
  await expect(page.getByRole("radio", { name: "3 single pages" })).toBeVisible();
  await startAndFinish(app, "Split PDF");
  const parts = made(app, [input], /\.pdf$/);
  expect(parts).toHaveLength(3);
  for (const p of parts) expect(pdfPages(join(app.dir, p))).toBe(1);

  await app.dialog(input);
  await page.getByRole("button", { name: "Choose a PDF" }).click();
  await page.getByRole("radio", { name: "Page ranges" }).click();
  const button = page.getByRole("button", { name: "Split PDF" });
  await expect(button).toBeDisabled();
  await page.getByLabel("Page ranges").fill("   ");
  await expect(button).toBeDisabled();
  await page.getByLabel("Page ranges").fill("2-1, <x>, 9");
  await button.click();
  await expect(toast(app, "Couldn't start").locator(".toast-detail")).toHaveText(
    "Page ranges look like “1-3, 5, 8-10” (this file has 3 pages).",
  );
  await expect(page.getByLabel("Page ranges")).toHaveValue("2-1, <x>, 9");
  await page.getByLabel("Page ranges").fill("1-2, 3-");
  await button.click();
  await expect(jobRow(app, "(split into 2)")).toContainText("Done · ", { timeout: 60_000 });
  const ranged = made(app, [input, ...parts.map((p) => join(app.dir, p))], /\.pdf$/);
  expect(ranged.map((p) => pdfPages(join(app.dir, p))).sort()).toEqual([1, 2]);
});

test("a one-page PDF gives no split request; merge with one PDF asks for another", async ({ app }) => {
  const { page } = app;
  await openPdfPage(app);
  await choose(app, "Split");
  await dropPdfs(app, [app.file("single.pdf")], 1);
  await expect(page.getByRole("button", { name: "Split PDF" })).toBeDisabled();
  await choose(app, "Merge");
  await expect(page.getByText("Add at least one more PDF to merge.")).toBeVisible();
  await expect(page.getByRole("button", { name: "Merge 1 PDFs" })).toBeDisabled();
});

test("rotate: chosen pages turn by the chosen angle", async ({ app }) => {
  const { page } = app;
  const input = app.file("report.pdf");
  await openPdfPage(app);
  await choose(app, "Rotate");
  await dropPdfs(app, [input], 1);
  await page.getByRole("radio", { name: "90° left" }).click();
  await page.getByLabel("Pages to rotate").fill("first & last");
  await page.getByRole("button", { name: "Rotate pages" }).click();
  await expect(toast(app, "Couldn't start").locator(".toast-detail")).toHaveText(
    "Page ranges look like “1-3, 5, 8-10” (this file has 3 pages).",
  );
  await page.getByLabel("Pages to rotate").fill(" 1, 3 ");
  await startAndFinish(app, "Rotate pages");
  await expect(jobRow(app, "report.pdf (rotated 270°)")).toBeVisible();
  const out = join(app.dir, "report rotated.pdf");
  const info = execFileSync("pdfinfo", ["-f", "1", "-l", "3", out]).toString();
  expect([...info.matchAll(/Page\s+\d+ rot:\s+(\d+)/g)].map((m) => m[1])).toEqual(["270", "0", "270"]);
  const jobs = await app.invoke<{ request: unknown }[]>("list_jobs");
  expect(jobs[0]?.request).toEqual({ degrees: 270, input, op: "rotate", pages: "1, 3" });
});

test("PDF → Images: each page becomes a JPG at the chosen resolution", async ({ app }) => {
  const { page } = app;
  const input = app.file("report.pdf");
  await openPdfPage(app);
  await choose(app, "PDF → Images");
  await dropPdfs(app, [input], 1);
  await page.getByRole("radio", { name: "JPG (smaller)" }).click();
  await page.getByLabel("Resolution (DPI)").selectOption("72");
  await startAndFinish(app, "Save 3 pages as JPG");
  const images = made(app, [input], /\.jpg$/);
  expect(images).toHaveLength(3);
  for (const image of images) {
    const bytes = readFileSync(join(app.dir, image));
    expect(bytes.subarray(0, 3)).toEqual(Buffer.from([0xff, 0xd8, 0xff]));
    const size = execFileSync("ffprobe", ["-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", join(app.dir, image)]);
    expect(size.toString().trim()).toBe("612,792");
  }
});

test("Images → PDF: dropped images become one page each, in the order shown", async ({ app }) => {
  const { page } = app;
  const images = [app.file("one.png"), app.file("two.jpg")];
  await dropPdfs(app, images, 2);
  await expect(page.getByRole("radio", { name: "Images → PDF" })).toHaveAttribute("aria-checked", "true");
  await expect(page.locator(".file-row .dl-meta")).toHaveText(["Page 1", "Page 2"]);
  await page.getByRole("button", { name: "Move two.jpg up" }).click();
  await expect(page.locator(".file-row .dl-title")).toHaveText(["two.jpg", "one.png"]);
  await page.getByRole("radio", { name: "A4" }).click();
  await startAndFinish(app, "Make PDF from 2 images");
  const out = join(app.dir, "two.pdf");
  expect(pdfPages(out)).toBe(2);
  expect(execFileSync("pdfinfo", [out]).toString()).toMatch(/Page size:\s+595(\.\d+)? x 842/);
});

test("PDF → Word: the document holds the PDF's text", async ({ app }) => {
  const input = app.file("report.pdf");
  await openPdfPage(app);
  await dropPdfs(app, [input], 1);
  await startAndFinish(app, "Convert to Word");
  const out = join(app.dir, "report.docx");
  expect(readFileSync(out).subarray(0, 2).toString()).toBe("PK");
  const xml = execFileSync("python3", [
    "-c",
    "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read('word/document.xml').decode())",
    out,
  ]).toString();
  expect(xml).toContain("Quarterly report");
  expect(xml).toContain("Outlook is good.");
});

test("PDF → Text: plain text and a web page", async ({ app }) => {
  const { page } = app;
  const input = app.file("notes.pdf");
  await openPdfPage(app);
  await choose(app, "PDF → Text");
  await dropPdfs(app, [input], 1);
  await startAndFinish(app, "Save as text");
  expect(readFileSync(join(app.dir, "notes.txt"), "utf8")).toContain("Ship the converter.");

  await dropPdfs(app, [input], 1);
  await page.getByRole("radio", { name: "HTML (web page)" }).click();
  await page.getByRole("button", { name: "Save as web page" }).click();
  await expect(page.locator(".dl-row .dl-meta", { hasText: /^Done · / })).toHaveCount(2, { timeout: 60_000 });
  const html = readFileSync(join(app.dir, "notes.html"), "utf8");
  expect(html).toMatch(/<html/i);
  expect(html).toContain("Meeting notes");
  expect(statSync(join(app.dir, "notes.html")).size).toBeGreaterThan(0);
});

test("a single tool keeps the last of several dropped PDFs; a damaged PDF shows its message", async ({ app }) => {
  const { page } = app;
  const broken = join(app.dir, "broken.pdf");
  writeFileSync(broken, "%PDF-1.4 not really");
  await openPdfPage(app);
  await dropPdfs(app, [app.file("report.pdf"), app.file("notes.pdf"), app.file("single.pdf")], 1);
  await expect(page.locator(".file-row .dl-title")).toHaveText("single.pdf");
  await choose(app, "Merge");
  await dropPdfs(app, [broken], 2);
  await expect(page.locator(".file-row.bad .dl-meta")).toHaveText("This file is damaged or isn't a PDF.");
  await expect(page.getByRole("button", { name: "Merge 1 PDFs" })).toBeDisabled();
  await page.getByRole("button", { name: "Remove broken.pdf" }).click();
  await page.getByRole("button", { name: "Clear" }).click();
  await expect(page.getByText("Drop PDF files here")).toBeVisible();
});
