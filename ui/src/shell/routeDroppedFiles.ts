import { imageExtensions, mediaExtensions, pdfExtensions } from "../lib/extensions";
import { fileExtension } from "../lib/path";
import { useAppStore } from "../stores/appStore";
import { useConvertStore } from "../stores/convertStore";
import { usePdfToolsStore } from "../stores/pdfToolsStore";
import { trace } from "./trace";

export const SKIPPED_DETAIL =
  "Tarvolin works with video, audio, PDF and PNG/JPG images. Word → PDF and other Office files are coming soon.";

export function routeDroppedFiles(paths: string[]): void {
  const media: string[] = [];
  const pdfs: string[] = [];
  const images: string[] = [];
  let skipped = 0;
  for (const path of paths) {
    const ext = fileExtension(path);
    if (mediaExtensions.includes(ext)) media.push(path);
    else if (pdfExtensions.includes(ext)) pdfs.push(path);
    else if (imageExtensions.includes(ext)) images.push(path);
    else skipped += 1;
  }
  trace(`drop routed: ${media.length} media, ${pdfs.length} pdf, ${images.length} images, ${skipped} skipped`);

  const app = useAppStore.getState();
  if (skipped > 0) {
    app.toast({ kind: "info", title: `${skipped} file${skipped > 1 ? "s" : ""} skipped`, detail: SKIPPED_DETAIL });
  }
  if (media.length > 0) {
    app.go("convert");
    void useConvertStore.getState().add(media);
  }
  // Images first: adding PDFs afterwards lets the PDF tools page pick its PDF tool over the images tool.
  if (images.length > 0) usePdfToolsStore.getState().addImages(images);
  if (pdfs.length > 0) void usePdfToolsStore.getState().addPdfs(pdfs);
  if ((pdfs.length > 0 || images.length > 0) && media.length === 0) app.go("pdf");
}
