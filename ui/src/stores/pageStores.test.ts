import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BackendApi } from "../api/backend";
import type { MediaInfo, PdfInfo, ProbeEntry } from "../api/types";
import { useAppStore } from "./appStore";
import { useConvertStore } from "./convertStore";
import { usePdfToolsStore } from "./pdfToolsStore";

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const mediaEntry = (path: string): ProbeEntry<MediaInfo> =>
  ({ path, info: { path, name: path, hasVideo: true, hasAudio: true } as MediaInfo, error: null });
const pdfEntry = (path: string, pages = 2): ProbeEntry<PdfInfo> =>
  ({ path, info: { path, name: path, pages, sizeBytes: 1 }, error: null });
const echoMedia = (paths: string[]) => Promise.resolve(paths.map(mediaEntry));
const echoPdfs = (paths: string[]) => Promise.resolve(paths.map((p) => pdfEntry(p)));

const initialConvert = useConvertStore.getState();
const initialPdf = usePdfToolsStore.getState();
const initialApp = useAppStore.getState();

beforeEach(() => {
  useConvertStore.setState(initialConvert, true);
  usePdfToolsStore.setState(initialPdf, true);
  useAppStore.setState({ ...initialApp, page: "settings", toasts: [] }, true);
});
afterEach(() => vi.restoreAllMocks());

describe("ConvertStore.add", () => {
  it("probes each new media path once, in order, and switches to the Convert page", async () => {
    const probe = vi.spyOn(BackendApi, "probeFiles").mockImplementation(echoMedia);
    await useConvertStore.getState().add(["/v/a.MP4", "/v/b.txt", "/v/a.MP4", "/v/c.mp3"]);
    await useConvertStore.getState().add(["/v/c.mp3", "/v/d.wav"]);
    expect(probe.mock.calls).toEqual([[["/v/a.MP4", "/v/c.mp3"]], [["/v/d.wav"]]]);
    expect(useConvertStore.getState().files.map((f) => f.path)).toEqual(["/v/a.MP4", "/v/c.mp3", "/v/d.wav"]);
    expect(useAppStore.getState().page).toBe("convert");
  });

  it("ignores a batch without media files: no probe, no page change, no message", async () => {
    const probe = vi.spyOn(BackendApi, "probeFiles").mockImplementation(echoMedia);
    await useConvertStore.getState().add(["/d/notes.txt", "/d/scan.pdf"]);
    expect(probe).not.toHaveBeenCalled();
    expect(useAppStore.getState().page).toBe("settings");
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("lists a path held by two overlapping batches once and counts probing per batch", async () => {
    const first = deferred<ProbeEntry<MediaInfo>[]>();
    const second = deferred<ProbeEntry<MediaInfo>[]>();
    vi.spyOn(BackendApi, "probeFiles").mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    const a = useConvertStore.getState().add(["/a.mp4", "/b.mp4"]);
    const b = useConvertStore.getState().add(["/b.mp4", "/c.mp4"]);
    expect(useConvertStore.getState().probing).toBe(4);
    second.resolve([mediaEntry("/b.mp4"), mediaEntry("/c.mp4")]);
    await b;
    expect(useConvertStore.getState().probing).toBe(2);
    first.resolve([mediaEntry("/a.mp4"), mediaEntry("/b.mp4")]);
    await a;
    const s = useConvertStore.getState();
    expect(s.files.map((f) => f.path)).toEqual(["/b.mp4", "/c.mp4", "/a.mp4"]);
    expect(s.probing).toBe(0);
  });

  it("shows the back end's message when the probe call fails and lists nothing", async () => {
    vi.spyOn(BackendApi, "probeFiles").mockRejectedValue("invalid data: no");
    await useConvertStore.getState().add(["/a.mp4"]);
    expect(useConvertStore.getState()).toMatchObject({ files: [], probing: 0 });
    expect(useAppStore.getState().toasts).toMatchObject([
      { kind: "error", title: "Couldn't read the files", detail: "invalid data: no" },
    ]);
  });

  it("moves within bounds, removes and clears", async () => {
    vi.spyOn(BackendApi, "probeFiles").mockImplementation(echoMedia);
    const s = useConvertStore.getState();
    await s.add(["/a.mp4", "/b.mp4", "/c.mp4"]);
    s.move("/a.mp4", -1);
    s.move("/c.mp4", 1);
    s.move("/zz.mp4", 1);
    s.move("/a.mp4", 1);
    expect(useConvertStore.getState().files.map((f) => f.path)).toEqual(["/b.mp4", "/a.mp4", "/c.mp4"]);
    s.remove("/a.mp4");
    expect(useConvertStore.getState().files.map((f) => f.path)).toEqual(["/b.mp4", "/c.mp4"]);
    s.clear();
    expect(useConvertStore.getState().files).toEqual([]);
  });
});

describe("PdfToolsStore", () => {
  const paths = () => usePdfToolsStore.getState().pdfs.map((e) => e.path);

  it("a single tool probes every dropped PDF and keeps the last", async () => {
    const probe = vi.spyOn(BackendApi, "probePdfs").mockImplementation(echoPdfs);
    await usePdfToolsStore.getState().addPdfs(["/1.pdf", "/2.pdf", "/3.pdf"]);
    expect(probe).toHaveBeenCalledWith(["/1.pdf", "/2.pdf", "/3.pdf"]);
    expect(paths()).toEqual(["/3.pdf"]);
  });

  it("switching from merge to a single tool keeps the last PDF; images stay", async () => {
    vi.spyOn(BackendApi, "probePdfs").mockImplementation(echoPdfs);
    const s = usePdfToolsStore.getState();
    s.addImages(["/p.png"]);
    s.setTool("merge");
    await s.addPdfs(["/1.pdf", "/2.pdf"]);
    s.setTool("rotate");
    expect(paths()).toEqual(["/2.pdf"]);
    expect(usePdfToolsStore.getState().images).toEqual(["/p.png"]);
  });

  it.each([
    { listed: [], dropped: ["/1.pdf"], tool: "split" },
    { listed: [], dropped: ["/1.pdf", "/2.pdf"], tool: "merge" },
    { listed: ["/0.pdf"], dropped: ["/1.pdf"], tool: "merge" },
  ])("PDFs dropped on Images → PDF with $listed.length listed switch to $tool", async ({ listed, dropped, tool }) => {
    vi.spyOn(BackendApi, "probePdfs").mockImplementation(echoPdfs);
    usePdfToolsStore.setState({ tool: "fromImages", pdfs: listed.map((p) => pdfEntry(p)) });
    await usePdfToolsStore.getState().addPdfs(dropped);
    expect(usePdfToolsStore.getState().tool).toBe(tool);
  });

  it("a failed probe shows its toast, lists nothing and keeps the tool switch", async () => {
    vi.spyOn(BackendApi, "probePdfs").mockRejectedValue(new Error("PDF engine missing"));
    usePdfToolsStore.setState({ tool: "fromImages" });
    await usePdfToolsStore.getState().addPdfs(["/1.pdf", "/2.pdf"]);
    expect(usePdfToolsStore.getState()).toMatchObject({ tool: "merge", pdfs: [], probing: 0 });
    expect(useAppStore.getState().toasts).toMatchObject([
      { kind: "error", title: "Couldn't read the PDF", detail: "PDF engine missing" },
    ]);
  });

  it("addImages selects Images → PDF, skips listed images; move and remove touch both lists; clear empties both", async () => {
    vi.spyOn(BackendApi, "probePdfs").mockImplementation(echoPdfs);
    const s = usePdfToolsStore.getState();
    s.setTool("merge");
    await s.addPdfs(["/a.pdf", "/b.pdf"]);
    s.addImages(["/1.png", "/2.jpg", "/1.png"]);
    s.addImages(["/2.jpg", "/3.jpeg"]);
    expect(usePdfToolsStore.getState().tool).toBe("fromImages");
    expect(usePdfToolsStore.getState().images).toEqual(["/1.png", "/2.jpg", "/3.jpeg"]);
    s.move("/3.jpeg", -1);
    s.move("/a.pdf", 1);
    expect(usePdfToolsStore.getState().images).toEqual(["/1.png", "/3.jpeg", "/2.jpg"]);
    expect(paths()).toEqual(["/b.pdf", "/a.pdf"]);
    s.remove("/1.png");
    s.remove("/b.pdf");
    expect(usePdfToolsStore.getState()).toMatchObject({ images: ["/3.jpeg", "/2.jpg"], pdfs: [{ path: "/a.pdf" }] });
    s.clear();
    expect(usePdfToolsStore.getState()).toMatchObject({ images: [], pdfs: [] });
  });
});
