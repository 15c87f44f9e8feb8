import { useEffect, useState } from "react";
import { FileImage, FilePlus, FileText } from "lucide-react";
import { BackendApi, errorText, openFileDialog } from "../../api/backend";
import { imageExtensions } from "../../lib/extensions";
import { formatBytes } from "../../lib/format";
import { fileName } from "../../lib/path";
import { useAppStore } from "../../stores/appStore";
import { usePdfToolsStore } from "../../stores/pdfToolsStore";
import { JobList } from "../../jobs/JobList";
import { trace } from "../../shell/trace";
import { DropZone } from "../DropZone";
import { SegmentedControl } from "../SegmentedControl";
import { StartButton } from "../StartButton";
import { PdfFileRow } from "./PdfFileRow";
import {
  derivePdf,
  dpiOptions,
  initialPdfOptions,
  isSingleTool,
  occurrenceKeys,
  pdfMeta,
  pdfTools,
  type PdfOptions,
} from "./pdfModel";

const ignore = () => {};

async function pickForTool(): Promise<void> {
  const store = usePdfToolsStore.getState();
  const images = store.tool === "fromImages";
  const picked = await openFileDialog({
    multiple: !isSingleTool(store.tool),
    directory: false,
    filters: images ? [{ name: "Images", extensions: imageExtensions }] : [{ name: "PDF", extensions: ["pdf"] }],
  });
  if (picked === null) return;
  const paths = Array.isArray(picked) ? picked : [picked];
  if (images) store.addImages(paths);
  else await store.addPdfs(paths);
}

export function PdfToolsPage() {
  const tool = usePdfToolsStore((s) => s.tool);
  const pdfs = usePdfToolsStore((s) => s.pdfs);
  const images = usePdfToolsStore((s) => s.images);
  const probing = usePdfToolsStore((s) => s.probing);
  const outputDir = useAppStore((s) => s.settings?.outputDir ?? null);
  const [o, setO] = useState<PdfOptions>(initialPdfOptions);
  // In the store, so that it survives the page being shown again.
  const busy = usePdfToolsStore((s) => s.starting);
  const change = (fields: Partial<PdfOptions>) => setO((prev) => ({ ...prev, ...fields }));
  // For the window's smoke tests: each PDF row as drawn, once the frame after this one begins.
  useEffect(() => {
    if (pdfs.length === 0) return;
    const rows = pdfs.map((entry) => `pdf shown: ${fileName(entry.path)}: ${pdfMeta(entry, formatBytes)}`);
    const frame = requestAnimationFrame(() => requestAnimationFrame(() => rows.forEach(trace)));
    return () => cancelAnimationFrame(frame);
  }, [pdfs]);
  const { setTool, remove, move, clear, removePaths } = usePdfToolsStore.getState();

  const imagesTool = tool === "fromImages";
  const single = isSingleTool(tool);
  const empty = imagesTool ? images.length === 0 : pdfs.length === 0 && probing === 0;
  const v = derivePdf(tool, pdfs, images, o);
  const pdfKeys = occurrenceKeys(pdfs.map((e) => e.path));
  const hint = pdfTools.find((t) => t.value === tool)?.hint ?? "";
  const three = <T,>(img: T, one: T, many: T) => (imagesTool ? img : single ? one : many);

  const start = async () => {
    if (!v.request || usePdfToolsStore.getState().starting) return;
    const toast = useAppStore.getState().toast;
    // The start is about the files listed at the click; files added while it runs stay listed.
    const listed = [...pdfs.map((e) => e.path), ...images];
    usePdfToolsStore.setState({ starting: true });
    try {
      await BackendApi.startPdf(v.request);
      removePaths(listed);
      change({ rangesText: "", pagesText: "" });
      toast({ kind: "success", title: "Added to the queue" });
    } catch (e) {
      toast({ kind: "error", title: "Couldn't start", detail: errorText(e) });
    } finally {
      usePdfToolsStore.setState({ starting: false });
    }
  };

  return (
    <div className="page">
      <div className="page-head">
        <h1>PDF tools</h1>
        {!empty && (
          <div className="row">
            <button type="button" className="btn ghost small" onClick={clear}>
              Clear
            </button>
            <button type="button" className="btn small" onClick={() => pickForTool().catch(ignore)}>
              <FilePlus size={15} /> {single ? "Choose another" : "Add files"}
            </button>
          </div>
        )}
      </div>
      <div className="row">
        <SegmentedControl value={tool} options={pdfTools} onChange={setTool} ariaLabel="PDF tool" />
      </div>
      <p className="muted">{hint}</p>
      {empty ? (
        <DropZone>
          <div className="empty-icon">{imagesTool ? <FileImage size={28} /> : <FileText size={28} />}</div>
          <h2>{three("Drop PNG or JPG images here", "Drop a PDF here", "Drop PDF files here")}</h2>
          <p className="muted">Everything happens on this computer. Nothing is uploaded.</p>
          <button type="button" className="btn primary" onClick={() => pickForTool().catch(ignore)}>
            <FilePlus size={16} /> {three("Choose images", "Choose a PDF", "Choose PDFs")}
          </button>
        </DropZone>
      ) : (
        <div className="card">
          <div className="file-list">
            {imagesTool
              ? images.map((path, index) => (
                  <PdfFileRow
                    key={path}
                    icon={<FileImage size={18} />}
                    title={fileName(path)}
                    meta={`Page ${index + 1}`}
                    bad={false}
                    order={images.length > 1 ? { index, count: images.length } : undefined}
                    onRemove={() => remove(path)}
                    onMove={(step) => move(path, step)}
                  />
                ))
              : pdfs.map((entry, index) => (
                  <PdfFileRow
                    // Keyed by path, so a moved row keeps its element and its focus; overlapping
                    // drops may list one path twice, and the occurrence keeps those keys apart.
                    key={pdfKeys[index]}
                    icon={<FileText size={18} />}
                    title={entry.info?.name ?? fileName(entry.path)}
                    meta={pdfMeta(entry, formatBytes)}
                    bad={entry.error !== null}
                    order={tool === "merge" && pdfs.length > 1 ? { index, count: pdfs.length } : undefined}
                    onRemove={() => remove(entry.path)}
                    onMove={(step) => move(entry.path, step)}
                  />
                ))}
            {probing > 0 && (
              <div className="file-row">
                <span className="spinner" />
                <span className="muted">Reading…</span>
              </div>
            )}
          </div>
          {tool === "merge" && v.probed.length === 1 && (
            <p className="muted small">Add at least one more PDF to merge.</p>
          )}
          <ToolOptions tool={tool} o={o} change={change} pages={v.first?.pages} />
          <div className="convert-foot">
            <p className="muted small">
              Saved to {outputDir ?? (single ? "the same folder as the PDF" : "the folder of the first file")}
            </p>
            <StartButton
              label={v.buttonText}
              busy={busy}
              disabled={!v.request || busy || v.rangesBlank}
              onClick={() => void start()}
            />
          </div>
        </div>
      )}
      <JobList />
    </div>
  );
}

function OptRow(props: { label: string; children: React.ReactNode }) {
  return (
    <div className="opt-row">
      <span className="opt-label">{props.label}</span>
      <div className="opt-control">{props.children}</div>
    </div>
  );
}

function ToolOptions(props: {
  tool: string;
  o: PdfOptions;
  change: (f: Partial<PdfOptions>) => void;
  pages: number | undefined;
}) {
  const { o, change } = props;
  switch (props.tool) {
    case "split":
      return (
        <OptRow label="Split into">
          <SegmentedControl
            value={o.splitMode}
            options={[
              { value: "each", label: props.pages === undefined ? "Single pages" : `${props.pages} single pages` },
              { value: "ranges", label: "Page ranges" },
            ]}
            onChange={(splitMode) => change({ splitMode })}
            ariaLabel="Split mode"
          />
          {o.splitMode === "ranges" && (
            <input
              aria-label="Page ranges"
              placeholder="e.g. 1-3, 4-8, 9-"
              value={o.rangesText}
              onChange={(e) => change({ rangesText: e.target.value })}
            />
          )}
        </OptRow>
      );
    case "rotate":
      return (
        <>
          <OptRow label="Rotate">
            <SegmentedControl
              value={String(o.degrees) as "90" | "180" | "270"}
              options={[
                { value: "90", label: "90° right" },
                { value: "180", label: "180°" },
                { value: "270", label: "90° left" },
              ]}
              onChange={(d) => change({ degrees: Number(d) as PdfOptions["degrees"] })}
              ariaLabel="Rotation"
            />
          </OptRow>
          <OptRow label="Pages">
            <input
              aria-label="Pages to rotate"
              placeholder="All pages (or e.g. 1, 3-5)"
              value={o.pagesText}
              onChange={(e) => change({ pagesText: e.target.value })}
            />
          </OptRow>
        </>
      );
    case "toImages":
      return (
        <>
          <OptRow label="Format">
            <SegmentedControl
              value={o.imageFormat}
              options={[
                { value: "png", label: "PNG" },
                { value: "jpg", label: "JPG (smaller)" },
              ]}
              onChange={(imageFormat) => change({ imageFormat })}
              ariaLabel="Image format"
            />
          </OptRow>
          <OptRow label="Sharpness">
            <select aria-label="Resolution (DPI)" value={o.dpi} onChange={(e) => change({ dpi: Number(e.target.value) })}>
              {dpiOptions.map((d) => (
                <option key={d} value={d}>
                  {d} DPI{d === 150 ? " (recommended)" : ""}
                </option>
              ))}
            </select>
          </OptRow>
        </>
      );
    case "toText":
      return (
        <OptRow label="Format">
          <SegmentedControl
            value={o.textFormat}
            options={[
              { value: "txt", label: "TXT (plain text)" },
              { value: "html", label: "HTML (web page)" },
            ]}
            onChange={(textFormat) => change({ textFormat })}
            ariaLabel="Text format"
          />
        </OptRow>
      );
    case "fromImages":
      return (
        <OptRow label="Page size">
          <SegmentedControl
            value={o.pageSize}
            options={[
              { value: "fit", label: "Same as image" },
              { value: "a4", label: "A4" },
              { value: "letter", label: "Letter" },
            ]}
            onChange={(pageSize) => change({ pageSize })}
            ariaLabel="Page size"
          />
        </OptRow>
      );
    default:
      return null;
  }
}
