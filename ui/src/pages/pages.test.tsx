// The pages drawn against a stand-in host: what the user sees and what each click sends.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Capabilities, MediaInfo, PdfInfo, ProbeEntry } from "../api/types";
import { useAppStore } from "../stores/appStore";
import { useConvertStore } from "../stores/convertStore";
import { usePdfToolsStore } from "../stores/pdfToolsStore";
import { deferred, installFakeHost, type FakeHost } from "../test/fakeHost";
import { defaultSettings } from "../test/fixtures";
import { resetStores } from "../test/reset";
import { ConvertPage } from "./convert/ConvertPage";
import { PdfToolsPage } from "./pdf/PdfToolsPage";
import { SegmentedControl } from "./SegmentedControl";
import { SettingsPage } from "./settings/SettingsPage";

const caps: Capabilities = {
  targets: [
    { id: "mp4", kind: "video", label: "MP4" },
    { id: "gif", kind: "video", label: "GIF" },
    { id: "mp3", kind: "audio", label: "MP3" },
  ],
  heights: [240, 720, 1080],
  hevc: false,
};
const video = (path: string): ProbeEntry<MediaInfo> => ({
  path,
  info: {
    path, name: path.slice(1), sizeBytes: 2048, duration: 90, hasVideo: true, hasAudio: true, width: 640,
    height: 360, fps: 25, videoCodec: "h264", audioCodec: "aac", formatName: "mp4",
  },
  error: null,
});

const initialConvert = useConvertStore.getState();
const initialPdf = usePdfToolsStore.getState();
let host: FakeHost;

beforeEach(() => {
  resetStores();
  useConvertStore.setState(initialConvert, true);
  usePdfToolsStore.setState(initialPdf, true);
  useAppStore.setState({ settings: { ...defaultSettings, defaultQuality: "small" }, caps });
  host = installFakeHost({ start_convert: () => ["j1"], start_merge: () => "j1", start_pdf: () => "j1" });
  vi.spyOn(console, "info").mockImplementation(() => {});
});

it("SegmentedControl is a radio group whose buttons report every click", () => {
  const onChange = vi.fn();
  render(
    <SegmentedControl value="b" options={[{ value: "a", label: "A" }, { value: "b", label: "B" }]} onChange={onChange} ariaLabel="Pick" />,
  );
  const group = screen.getByRole("radiogroup", { name: "Pick" });
  const [a, b] = within(group).getAllByRole("radio");
  expect(a).toHaveAttribute("aria-checked", "false");
  expect(b).toHaveAttribute("aria-checked", "true");
  expect(b).toHaveClass("on");
  fireEvent.click(b!);
  fireEvent.click(a!);
  expect(onChange.mock.calls).toEqual([["b"], ["a"]]);
});

describe("ConvertPage", () => {
  it("a double click starts one batch, and the page clears after the reply", async () => {
    const reply = deferred<string[]>();
    host.answers.start_convert = () => reply.promise;
    useConvertStore.setState({ files: [video("/a.mp4")] });
    render(<ConvertPage />);
    const button = screen.getByRole("button", { name: "Convert 1 to MP4" });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(host.calls.filter((c) => c.cmd === "start_convert")).toHaveLength(1);
    expect(button).toBeDisabled();
    await act(async () => reply.resolve(["j1"]));
    expect(useAppStore.getState().toasts).toMatchObject([{ kind: "success", title: "1 file added to the queue" }]);
    expect(screen.getByText("Drop video or audio files here")).toBeInTheDocument();
  });

  it("while merging, GIF is locked, the trim row explains itself and a merge request goes out", async () => {
    useConvertStore.setState({ files: [video("/a.mp4"), video("/b.mp4")] });
    render(<ConvertPage />);
    fireEvent.click(screen.getByRole("button", { name: "GIF" }));
    fireEvent.click(screen.getByRole("radio", { name: "Merge into one file" }));
    const gif = screen.getByRole("button", { name: "GIF" });
    expect(gif).toBeDisabled();
    expect(gif).toHaveAttribute("title", "GIF isn't available for merging");
    expect(screen.getByRole("button", { name: "MP4" })).toHaveClass("on");
    fireEvent.click(screen.getByRole("button", { name: "More options" }));
    expect(screen.getByLabelText("Start time")).toBeDisabled();
    expect(screen.getByText("Trim works on one file at a time.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Move a.mp4 up" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Move b.mp4 down" })).toBeDisabled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Merge 2 files into MP4" })));
    expect(host.calls.find((c) => c.cmd === "start_merge")?.args).toEqual({
      request: { inputs: ["/a.mp4", "/b.mp4"], target: "mp4", quality: "small", maxHeight: null, mute: false, hevc: false, audioKbps: null },
    });
    expect(useAppStore.getState().toasts).toMatchObject([{ title: "Merging 2 files into one MP4" }]);
  });

  it("a failed start keeps the files and shows the back end's message", async () => {
    host.answers.start_convert = () => {
      throw "The output folder doesn't exist. Choose another one in Settings.";
    };
    useConvertStore.setState({ files: [video("/a.mp4")] });
    render(<ConvertPage />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Convert 1 to MP4" })));
    expect(useAppStore.getState().toasts).toMatchObject([
      { kind: "error", title: "Couldn't start the conversion", detail: "The output folder doesn't exist. Choose another one in Settings." },
    ]);
    expect(useConvertStore.getState().files).toHaveLength(1);
  });

  it("shown again, the page keeps its files and starts its options afresh from the settings", () => {
    useConvertStore.setState({ files: [video("/a.mp4")] });
    const { unmount } = render(<ConvertPage />);
    fireEvent.click(screen.getByRole("button", { name: "MP3" }));
    fireEvent.click(screen.getByRole("radio", { name: "High" }));
    unmount();
    useAppStore.setState({ settings: { ...defaultSettings, defaultQuality: "balanced" } });
    render(<ConvertPage />);
    expect(screen.getByRole("button", { name: "MP4" })).toHaveClass("on");
    expect(screen.getByRole("radio", { name: "Balanced" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByText("a.mp4")).toBeInTheDocument();
  });
});

describe("PdfToolsPage", () => {
  const pdf = (path: string, pages: number): ProbeEntry<PdfInfo> => ({ path, info: { path, name: path.slice(1), pages, sizeBytes: 10 }, error: null });

  it.each([
    { tool: "toWord", heading: "Drop a PDF here", button: "Choose a PDF", dialog: { multiple: false, filters: [{ name: "PDF", extensions: ["pdf"] }] } },
    { tool: "merge", heading: "Drop PDF files here", button: "Choose PDFs", dialog: { multiple: true, filters: [{ name: "PDF", extensions: ["pdf"] }] } },
    { tool: "fromImages", heading: "Drop PNG or JPG images here", button: "Choose images",
      dialog: { multiple: true, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg"] }] } },
  ] as const)("empty state and picker for $tool", async ({ tool, heading, button, dialog }) => {
    host.answers["shell:dialog.open"] = () => null;
    usePdfToolsStore.setState({ tool });
    render(<PdfToolsPage />);
    expect(screen.getByRole("heading", { name: heading })).toBeInTheDocument();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: button })));
    const opened = host.calls.find((c) => c.cmd === "shell:dialog.open");
    expect(opened?.args).toEqual({ options: { ...dialog, directory: false } });
  });

  it("a start sends the tool's request, then empties both lists and the typed texts", async () => {
    usePdfToolsStore.setState({ tool: "split", pdfs: [pdf("/r.pdf", 4)], images: ["/x.png"] });
    render(<PdfToolsPage />);
    fireEvent.click(screen.getByRole("radio", { name: "Page ranges" }));
    expect(screen.getByRole("button", { name: "Split PDF" })).toBeDisabled();
    fireEvent.change(screen.getByLabelText("Page ranges"), { target: { value: " 1-2, 3- " } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Split PDF" })));
    expect(host.calls.find((c) => c.cmd === "start_pdf")?.args).toEqual({
      request: { op: "split", input: "/r.pdf", ranges: " 1-2, 3- " },
    });
    expect(usePdfToolsStore.getState()).toMatchObject({ pdfs: [], images: [], tool: "split" });
    expect(useAppStore.getState().toasts).toMatchObject([{ kind: "success", title: "Added to the queue" }]);
  });
});

describe("SettingsPage", () => {
  it("draws nothing before the settings are loaded", () => {
    useAppStore.setState({ settings: null });
    const { container } = render(<SettingsPage />);
    expect(container).toBeEmptyDOMElement();
  });

  it("sends each change as the whole record and shows the stored reply", async () => {
    host.answers.save_settings = (args) => ({ ...(args.settings as object), maxParallel: 4 });
    render(<SettingsPage />);
    expect(screen.getByText("Same folder as the original")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Reset" })).toBeNull();
    await act(async () => fireEvent.change(screen.getByLabelText("Files converted at the same time"), { target: { value: "3" } }));
    expect(host.calls.find((c) => c.cmd === "save_settings")?.args).toEqual({
      settings: { ...defaultSettings, defaultQuality: "small", maxParallel: 3 },
    });
    expect(screen.getByLabelText("Files converted at the same time")).toHaveValue("4");
  });
});
