// The PDF tools: their table, the options each one takes, and the request and button text the
// page derives from the store and the options. Free of React so the rules can be tabled in tests.
import type { PdfInfo, PdfRequest, ProbeEntry } from "../../api/types";

export type PdfTool = "toWord" | "toText" | "merge" | "split" | "rotate" | "toImages" | "fromImages";

export const pdfTools: { value: PdfTool; label: string; hint: string }[] = [
  {
    value: "toWord",
    label: "PDF → Word",
    hint: "Turn a PDF into an editable Word document. Keeps paragraphs, headings, bold and italic, pictures, and side-by-side text as tables. Complex layouts may need small touch-ups.",
  },
  {
    value: "toText",
    label: "PDF → Text",
    hint: "Pull the text out of a PDF as a plain text file, or as a web page (HTML) that keeps headings, bold and italic, tables and pictures.",
  },
  { value: "merge", label: "Merge", hint: "Combine several PDFs into one, in the order you choose." },
  { value: "split", label: "Split", hint: "Save every page, or chosen page ranges, as separate PDFs." },
  { value: "rotate", label: "Rotate", hint: "Turn all pages or just some of them." },
  { value: "toImages", label: "PDF → Images", hint: "Save each page as a PNG or JPG image." },
  { value: "fromImages", label: "Images → PDF", hint: "Put PNG or JPG images into one PDF, one per page." },
];

export const singlePdfTools: PdfTool[] = ["split", "rotate", "toImages", "toWord", "toText"];
export const dpiOptions = [72, 96, 150, 200, 300];

export const isSingleTool = (tool: PdfTool) => singlePdfTools.includes(tool);

export interface PdfOptions {
  rangesText: string;
  splitMode: "each" | "ranges";
  degrees: 90 | 180 | 270;
  pagesText: string;
  imageFormat: "png" | "jpg";
  dpi: number;
  pageSize: "fit" | "a4" | "letter";
  textFormat: "txt" | "html";
}

export const initialPdfOptions: PdfOptions = {
  rangesText: "",
  splitMode: "each",
  degrees: 90,
  pagesText: "",
  imageFormat: "png",
  dpi: 150,
  pageSize: "fit",
  textFormat: "txt",
};

export interface PdfView {
  probed: ProbeEntry<PdfInfo>[];
  first: PdfInfo | undefined;
  request: PdfRequest | null;
  buttonText: string;
  rangesBlank: boolean;
}

const s = (n: number) => (n === 1 ? "" : "s");

export function derivePdf(tool: PdfTool, pdfs: ProbeEntry<PdfInfo>[], images: string[], o: PdfOptions): PdfView {
  const probed = pdfs.filter((e) => e.info);
  const first = probed[0]?.info ?? undefined;
  const rangesBlank = tool === "split" && o.splitMode === "ranges" && o.rangesText.trim() === "";
  let request: PdfRequest | null = null;
  let buttonText = "";
  switch (tool) {
    case "merge":
      if (probed.length >= 2) request = { op: "merge", inputs: probed.map((e) => e.path) };
      buttonText = probed.length > 0 ? `Merge ${probed.length} PDFs` : "Merge PDFs";
      break;
    case "split":
      if (first && first.pages > 1)
        request = { op: "split", input: first.path, ranges: o.splitMode === "ranges" ? o.rangesText : null };
      buttonText = "Split PDF";
      break;
    case "rotate":
      if (first) request = { op: "rotate", input: first.path, degrees: o.degrees, pages: o.pagesText.trim() || null };
      buttonText = "Rotate pages";
      break;
    case "toImages":
      if (first) request = { op: "toImages", input: first.path, format: o.imageFormat, dpi: o.dpi };
      buttonText = first
        ? `Save ${first.pages} page${first.pages > 1 ? "s" : ""} as ${o.imageFormat.toUpperCase()}`
        : "Save as images";
      break;
    case "toWord":
      if (first) request = { op: "toWord", input: first.path };
      buttonText = "Convert to Word";
      break;
    case "toText":
      if (first) request = { op: "toText", input: first.path, format: o.textFormat };
      buttonText = o.textFormat === "txt" ? "Save as text" : "Save as web page";
      break;
    case "fromImages":
      if (images.length >= 1) request = { op: "fromImages", inputs: images, pageSize: o.pageSize };
      buttonText = images.length > 0 ? `Make PDF from ${images.length} image${s(images.length)}` : "Make PDF from images";
      break;
  }
  return { probed, first, request, buttonText, rangesBlank };
}

export function pdfMeta(entry: ProbeEntry<PdfInfo>, formatBytes: (n: number | null) => string): string {
  if (entry.error) return entry.error;
  const info = entry.info;
  if (!info) return "";
  return `${info.pages} page${info.pages > 1 ? "s" : ""} · ${formatBytes(info.sizeBytes)}`;
}

// One key per path that stays with its entry when the list is reordered: the path, and for a
// path listed more than once, which occurrence it is.
export function occurrenceKeys(paths: string[]): string[] {
  const seen = new Map<string, number>();
  return paths.map((p) => {
    const n = seen.get(p) ?? 0;
    seen.set(p, n + 1);
    return n === 0 ? p : `${p}\u0000${n}`;
  });
}
