import { describe, expect, it } from "vitest";
import type { PdfInfo, ProbeEntry } from "../../api/types";
import { derivePdf, initialPdfOptions, pdfMeta, type PdfOptions, type PdfTool } from "./pdfModel";

const pdf = (path: string, pages = 3): ProbeEntry<PdfInfo> => ({
  path,
  info: { path, name: path.slice(1), pages, sizeBytes: 2048 },
  error: null,
});
const damaged = (path: string): ProbeEntry<PdfInfo> => ({ path, info: null, error: "This file is damaged or isn't a PDF." });
const o = (fields: Partial<PdfOptions> = {}) => ({ ...initialPdfOptions, ...fields });

describe("the request and button text of each tool", () => {
  it.each<{ tool: PdfTool; pdfs?: ProbeEntry<PdfInfo>[]; images?: string[]; opts?: Partial<PdfOptions>; request: unknown; text: string }>([
    { tool: "merge", pdfs: [pdf("/a.pdf"), damaged("/x.pdf"), pdf("/b.pdf")], request: { op: "merge", inputs: ["/a.pdf", "/b.pdf"] }, text: "Merge 2 PDFs" },
    { tool: "merge", pdfs: [pdf("/a.pdf"), damaged("/x.pdf")], request: null, text: "Merge 1 PDFs" },
    { tool: "merge", pdfs: [], request: null, text: "Merge PDFs" },
    { tool: "split", pdfs: [pdf("/a.pdf")], request: { op: "split", input: "/a.pdf", ranges: null }, text: "Split PDF" },
    { tool: "split", pdfs: [pdf("/a.pdf", 1)], request: null, text: "Split PDF" },
    { tool: "split", pdfs: [pdf("/a.pdf")], opts: { splitMode: "ranges", rangesText: " 1-2, 3 " },
      request: { op: "split", input: "/a.pdf", ranges: " 1-2, 3 " }, text: "Split PDF" },
    { tool: "split", pdfs: [pdf("/a.pdf")], opts: { splitMode: "each", rangesText: "1-2" },
      request: { op: "split", input: "/a.pdf", ranges: null }, text: "Split PDF" },
    { tool: "rotate", pdfs: [pdf("/a.pdf")], opts: { degrees: 270, pagesText: "  1, 3-5 " },
      request: { op: "rotate", input: "/a.pdf", degrees: 270, pages: "1, 3-5" }, text: "Rotate pages" },
    { tool: "rotate", pdfs: [pdf("/a.pdf")], opts: { pagesText: "   " },
      request: { op: "rotate", input: "/a.pdf", degrees: 90, pages: null }, text: "Rotate pages" },
    { tool: "toImages", pdfs: [pdf("/a.pdf", 1)], opts: { imageFormat: "jpg", dpi: 72 },
      request: { op: "toImages", input: "/a.pdf", format: "jpg", dpi: 72 }, text: "Save 1 page as JPG" },
    { tool: "toImages", pdfs: [pdf("/a.pdf", 12)], request: { op: "toImages", input: "/a.pdf", format: "png", dpi: 150 }, text: "Save 12 pages as PNG" },
    { tool: "toImages", pdfs: [damaged("/x.pdf")], request: null, text: "Save as images" },
    { tool: "toWord", pdfs: [pdf("/a.pdf")], request: { op: "toWord", input: "/a.pdf" }, text: "Convert to Word" },
    { tool: "toText", pdfs: [pdf("/a.pdf")], request: { op: "toText", input: "/a.pdf", format: "txt" }, text: "Save as text" },
    { tool: "toText", pdfs: [pdf("/a.pdf")], opts: { textFormat: "html" }, request: { op: "toText", input: "/a.pdf", format: "html" }, text: "Save as web page" },
    { tool: "fromImages", images: ["/1.png", "/2.jpg"], opts: { pageSize: "a4" },
      request: { op: "fromImages", inputs: ["/1.png", "/2.jpg"], pageSize: "a4" }, text: "Make PDF from 2 images" },
    { tool: "fromImages", images: ["/1.png"], request: { op: "fromImages", inputs: ["/1.png"], pageSize: "fit" }, text: "Make PDF from 1 image" },
    { tool: "fromImages", images: [], pdfs: [pdf("/a.pdf")], request: null, text: "Make PDF from images" },
  ])("$tool → $text", ({ tool, pdfs = [], images = [], opts, request, text }) => {
    const v = derivePdf(tool, pdfs, images, o(opts));
    expect(v.request).toEqual(request);
    expect(v.buttonText).toBe(text);
  });

  it.each([
    { text: "", blank: true },
    { text: "  \t", blank: true },
    { text: "9-", blank: false },
  ])("ranges $text blank: $blank", ({ text, blank }) => {
    expect(derivePdf("split", [pdf("/a.pdf")], [], o({ splitMode: "ranges", rangesText: text })).rangesBlank).toBe(blank);
    expect(derivePdf("rotate", [pdf("/a.pdf")], [], o({ splitMode: "ranges", rangesText: text })).rangesBlank).toBe(false);
  });

  it.each([
    { entry: pdf("/a.pdf", 1), meta: "1 page · 2.0 KB" },
    { entry: pdf("/a.pdf", 2), meta: "2 pages · 2.0 KB" },
    { entry: damaged("/x.pdf"), meta: "This file is damaged or isn't a PDF." },
  ])("row meta $meta", ({ entry, meta }) => {
    expect(pdfMeta(entry, (n) => (n === 2048 ? "2.0 KB" : "?"))).toBe(meta);
  });
});
