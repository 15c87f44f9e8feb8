// The pages drawn against a stand-in host: what the user sees and what each click sends.
import { useState } from "react";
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

describe("a start under way", () => {
  const pdf = (path: string, pages: number): ProbeEntry<PdfInfo> => ({ path, info: { path, name: path.slice(1), pages, sizeBytes: 10 }, error: null });
  const audio = (path: string): ProbeEntry<MediaInfo> => ({
    ...video(path),
    info: { ...video(path).info!, hasVideo: false, width: null, height: null },
  });

  // Each case: what is listed at the click, the button, the command it waits on, what is added
  // while that command runs, and what stays listed once it has answered.
  const cases = [
    {
      name: "a conversion",
      page: "convert",
      before: () => useConvertStore.setState({ files: [video("/a.mp4"), audio("/song.mp3")] }),
      button: "Convert 1 to MP4",
      cmd: "start_convert",
      reply: ["j1"],
      during: () => useConvertStore.setState((s) => ({ files: [...s.files, video("/late.mp4")] })),
      listed: () => useConvertStore.getState().files.map((f) => f.path),
      after: ["/late.mp4"],
    },
    {
      name: "a merge",
      page: "convert",
      before: () => useConvertStore.setState({ files: [video("/a.mp4"), video("/b.mp4")] }),
      mode: "Merge into one file",
      button: "Merge 2 files into MP4",
      // The mode is a page option: shown again, the page starts from "each".
      again: "Convert 2 to MP4",
      cmd: "start_merge",
      reply: "j1",
      during: () => useConvertStore.setState((s) => ({ files: [...s.files, video("/late.mp4")] })),
      listed: () => useConvertStore.getState().files.map((f) => f.path),
      after: ["/late.mp4"],
    },
    {
      name: "a PDF merge",
      page: "pdf",
      before: () => usePdfToolsStore.setState({ tool: "merge", pdfs: [pdf("/a.pdf", 2), pdf("/b.pdf", 3)], images: ["/hidden.png"] }),
      button: "Merge 2 PDFs",
      cmd: "start_pdf",
      reply: "j1",
      during: () => usePdfToolsStore.setState((s) => ({ pdfs: [...s.pdfs, pdf("/late.pdf", 1)], images: [...s.images, "/late.png"] })),
      listed: () => [...usePdfToolsStore.getState().pdfs.map((e) => e.path), ...usePdfToolsStore.getState().images],
      after: ["/late.pdf", "/late.png"],
    },
  ] as const;

  const draw = (page: "convert" | "pdf") => render(page === "convert" ? <ConvertPage /> : <PdfToolsPage />);

  it.each(cases)("$name: files added while it runs stay listed, the sent ones go", async (c) => {
    const reply = deferred<unknown>();
    host.answers[c.cmd] = () => reply.promise;
    draw(c.page);
    act(() => c.before());
    if ("mode" in c) fireEvent.click(screen.getByRole("radio", { name: c.mode }));
    fireEvent.click(screen.getByRole("button", { name: c.button }));
    act(() => c.during());
    await act(async () => reply.resolve(c.reply));
    expect(c.listed()).toEqual(c.after);
    expect(useAppStore.getState().toasts).toMatchObject([{ kind: "success" }]);
  });

  it.each(cases)("$name: the page shown again meanwhile stays busy and sends nothing twice", async (c) => {
    const reply = deferred<unknown>();
    host.answers[c.cmd] = () => reply.promise;
    const first = draw(c.page);
    act(() => c.before());
    if ("mode" in c) fireEvent.click(screen.getByRole("radio", { name: c.mode }));
    fireEvent.click(screen.getByRole("button", { name: c.button }));
    first.unmount();
    draw(c.page);
    const again = screen.getByRole("button", { name: "again" in c ? c.again : c.button });
    expect(again).toBeDisabled();
    expect(again).toHaveAttribute("aria-busy", "true");
    expect(again.querySelector(".spinner")).not.toBeNull();
    fireEvent.click(again);
    expect(host.calls.filter((call) => call.cmd === c.cmd)).toHaveLength(1);
    await act(async () => reply.resolve(c.reply));
    expect(again).not.toBeInTheDocument();
  });
});

describe("keyboard and screen reader", () => {
  it("the chosen format chip is pressed, the others are not", () => {
    useConvertStore.setState({ files: [video("/a.mp4")] });
    render(<ConvertPage />);
    const pressed = () =>
      ["MP4", "GIF", "MP3"].filter((n) => screen.getByRole("button", { name: n }).getAttribute("aria-pressed") === "true");
    expect(pressed()).toEqual(["MP4"]);
    fireEvent.click(screen.getByRole("button", { name: "MP3" }));
    expect(pressed()).toEqual(["MP3"]);
  });

  // The owner keeps the value, as the pages do.
  function Owned(props: { initial: string; onChange?: (v: string) => void }) {
    const [value, setValue] = useState(props.initial);
    return (
      <SegmentedControl
        value={value}
        options={[{ value: "a", label: "A" }, { value: "b", label: "B" }, { value: "c", label: "C" }]}
        onChange={(v) => (setValue(v), props.onChange?.(v))}
        ariaLabel="Pick"
      />
    );
  }

  // `taken`: the group keeps the key from the browser (an arrow must not scroll the page);
  // Tab must go on so the focus leaves the group.
  it.each([
    { initial: "b", key: "ArrowRight", selected: "C", taken: true },
    { initial: "b", key: "ArrowDown", selected: "C", taken: true },
    { initial: "b", key: "ArrowLeft", selected: "A", taken: true },
    { initial: "b", key: "ArrowUp", selected: "A", taken: true },
    { initial: "c", key: "ArrowRight", selected: "A", taken: true },
    { initial: "a", key: "ArrowLeft", selected: "C", taken: true },
    { initial: "b", key: "Tab", selected: "B", taken: false },
  ])("SegmentedControl: $key from $initial selects $selected and moves the focus there (key taken: $taken)", ({ initial, key, selected, taken }) => {
    const onChange = vi.fn();
    render(<Owned initial={initial} onChange={onChange} />);
    const radios = within(screen.getByRole("radiogroup", { name: "Pick" })).getAllByRole("radio");
    const start = radios.find((r) => r.getAttribute("aria-checked") === "true")!;
    start.focus();
    // fireEvent answers whether the default action may still run.
    expect(fireEvent.keyDown(start, { key })).toBe(!taken);
    const chosen = screen.getByRole("radio", { name: selected });
    expect(chosen).toHaveAttribute("aria-checked", "true");
    expect(document.activeElement).toBe(chosen);
    expect(onChange).toHaveBeenCalledTimes(key === "Tab" ? 0 : 1);
    // One tab stop: the selected option.
    expect(radios.map((r) => r.tabIndex)).toEqual(radios.map((r) => (r === chosen ? 0 : -1)));
  });

  it("SegmentedControl without a selected option is reached at its first option", () => {
    render(<SegmentedControl value="z" options={[{ value: "a", label: "A" }, { value: "b", label: "B" }]} onChange={() => {}} ariaLabel="Pick" />);
    expect(screen.getAllByRole("radio").map((r) => r.tabIndex)).toEqual([0, -1]);
  });

  const pdf = (path: string): ProbeEntry<PdfInfo> => ({ path, info: { path, name: path.slice(1), pages: 2, sizeBytes: 10 }, error: null });
  it.each([
    { press: "Move b.pdf down", order: ["a.pdf", "c.pdf", "b.pdf"], focus: "Move b.pdf up" },
    { press: "Move b.pdf up", order: ["b.pdf", "a.pdf", "c.pdf"], focus: "Move b.pdf down" },
    { press: "Move a.pdf down", order: ["b.pdf", "a.pdf", "c.pdf"], focus: "Move a.pdf down" },
    { press: "Move c.pdf up", order: ["a.pdf", "c.pdf", "b.pdf"], focus: "Move c.pdf up" },
  ])("a PDF row moved from the keyboard keeps the focus: $press", ({ press, order, focus }) => {
    usePdfToolsStore.setState({ tool: "merge", pdfs: [pdf("/a.pdf"), pdf("/b.pdf"), pdf("/c.pdf")] });
    render(<PdfToolsPage />);
    const arrow = screen.getByRole("button", { name: press });
    arrow.focus();
    fireEvent.click(arrow);
    expect([...document.querySelectorAll(".file-row .dl-title")].map((t) => t.textContent)).toEqual(order);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: focus }));
  });

  it("the drop zone takes its hover look while files hover over the window", async () => {
    const { AppShell } = await import("../shell/AppShell");
    render(<AppShell />);
    await vi.waitFor(() => expect(host.listeners("shell://drag-enter")).toBe(1));
    const zone = () => document.querySelector(".drop-zone")!;
    expect(zone()).not.toHaveClass("hover");
    act(() => host.emit("shell://drag-enter", {}));
    expect(zone()).toHaveClass("hover");
    act(() => host.emit("shell://drag-leave", {}));
    expect(zone()).not.toHaveClass("hover");
  });
});

describe("SettingsPage folder", () => {
  it.each([
    { picked: "/home/me/Out", saved: "/home/me/Out" },
    { picked: null, saved: undefined },
  ])("is chosen with a folder picker of one folder (picked $picked)", async ({ picked, saved }) => {
    host.answers["shell:dialog.open"] = () => picked;
    host.answers.save_settings = (args) => args.settings;
    render(<SettingsPage />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Choose" })));
    expect(host.calls.find((c) => c.cmd === "shell:dialog.open")?.args).toEqual({ options: { directory: true, multiple: false } });
    const save = host.calls.find((c) => c.cmd === "save_settings");
    expect((save?.args.settings as { outputDir?: string } | undefined)?.outputDir).toBe(saved);
  });
});
