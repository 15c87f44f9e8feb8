import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { JobItem } from "../api/types";
import { useAppStore } from "../stores/appStore";
import { useConvertStore } from "../stores/convertStore";
import { useJobStore } from "../stores/jobStore";
import { usePdfToolsStore } from "../stores/pdfToolsStore";
import { deferred, installFakeHost, type FakeHost } from "../test/fakeHost";
import { defaultSettings, job } from "../test/fixtures";
import { resetStores } from "../test/reset";
import { AppShell } from "./AppShell";
import { SKIPPED_DETAIL, routeDroppedFiles } from "./routeDroppedFiles";
import { activeJobCounts } from "./Sidebar";
import { ToastStack } from "./ToastStack";

const caps = { targets: [], heights: [], hevc: false };

// The page stores' add actions, replaced by recorders: routing is judged by what it hands them.
let added: { add: string[][]; addPdfs: string[][]; addImages: string[][]; order: string[] };

beforeEach(() => {
  resetStores();
  added = { add: [], addPdfs: [], addImages: [], order: [] };
  useConvertStore.setState({
    add: async (paths: string[]) => void (added.add.push(paths), added.order.push("add")),
  });
  usePdfToolsStore.setState({
    addPdfs: async (paths: string[]) => void (added.addPdfs.push(paths), added.order.push("addPdfs")),
    addImages: (paths: string[]) => void (added.addImages.push(paths), added.order.push("addImages")),
  });
  vi.spyOn(console, "info").mockImplementation(() => {});
});

function items(...jobs: JobItem[]): Record<string, JobItem> {
  return Object.fromEntries(jobs.map((j) => [j.id, j]));
}
const item = (id: string, status: string, target: string): JobItem => ({ ...job(id, { status, target }), percent: null, seconds: 0 });

describe("sidebar badges", () => {
  it.each([
    ["a mix", [item("a", "running", "mp4"), item("b", "queued", "pdf"), item("c", "running", "txt")], 1, 2],
    ["finished jobs only", [item("a", "done", "mp4"), item("b", "failed", "pdf"), item("c", "cancelled", "gif")], 0, 0],
    ["every PDF target", ["pdf", "png", "jpg", "docx", "txt", "html"].map((t, i) => item(`p${i}`, "queued", t)), 0, 6],
    ["media targets", ["webm", "mp3", "gif", "mkv"].map((t, i) => item(`m${i}`, "running", t)), 4, 0],
  ])("%s", (_, list, convert, pdf) => {
    expect(activeJobCounts(items(...list))).toEqual({ convert, pdf });
  });

  it("shows a badge only for a count above 0, and follows the job store", () => {
    installFakeHost();
    useJobStore.setState({
      items: items(item("a", "running", "mp4"), item("b", "queued", "pdf"), item("c", "running", "txt"), item("d", "failed", "png")),
    });
    render(<AppShell />);
    const nav = screen.getByRole("navigation");
    expect(within(nav).getByRole("button", { name: /Convert/ })).toHaveTextContent(/^Convert1$/);
    expect(within(nav).getByRole("button", { name: /PDF tools/ })).toHaveTextContent(/^PDF tools2$/);
    expect(within(nav).getByRole("button", { name: /Settings/ })).toHaveTextContent(/^Settings$/);
    act(() => useJobStore.setState({ items: items(item("d", "failed", "png")) }));
    expect(nav.querySelectorAll(".badge")).toHaveLength(0);
  });
});

describe("AppShell", () => {
  it("shows only the spinner until both settings and capabilities are loaded", () => {
    installFakeHost();
    const { container } = render(<AppShell />);
    const content = container.querySelector(".content")!;
    expect(content.querySelector(".spinner")).not.toBeNull();
    act(() => useAppStore.setState({ settings: defaultSettings }));
    expect(content.querySelector(".spinner")).not.toBeNull();
    act(() => useAppStore.setState({ caps }));
    expect(content.querySelector(".spinner")).toBeNull();
    expect(within(content as HTMLElement).getByRole("heading", { name: "Convert" })).toBeInTheDocument();
  });

  it("navigates with the sidebar and marks the active item, also while loading", async () => {
    installFakeHost();
    render(<AppShell />);
    await userEvent.click(screen.getByRole("button", { name: "PDF tools" }));
    expect(useAppStore.getState().page).toBe("pdf");
    expect(screen.getByRole("button", { name: "PDF tools" })).toHaveClass("nav-item", "active");
    expect(screen.getByRole("button", { name: "Convert" })).not.toHaveClass("active");
    act(() => useAppStore.setState({ settings: defaultSettings, caps }));
    expect(screen.getByRole("heading", { name: "PDF tools" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
  });

  it.each(["convert", "pdf", "settings"] as const)("marks only the %s item as the current page", (page) => {
    installFakeHost();
    useAppStore.setState({ page });
    render(<AppShell />);
    const current = within(screen.getByRole("navigation"))
      .getAllByRole("button")
      .filter((b) => b.getAttribute("aria-current") === "page")
      .map((b) => b.querySelector(".label")?.textContent);
    expect(current).toEqual([{ convert: "Convert", pdf: "PDF tools", settings: "Settings" }[page]]);
  });

  it("draws the logo mark with an empty alternative text", () => {
    installFakeHost();
    const { container } = render(<AppShell />);
    const logo = container.querySelector(".logo")!;
    expect(logo.querySelector("img")).toHaveAttribute("alt", "");
    expect(logo).toHaveTextContent("Tarvolin");
  });
});

describe("file drop", () => {
  let host: FakeHost;
  beforeEach(() => {
    host = installFakeHost();
  });

  it("shows the overlay while files hover and routes a drop", async () => {
    const { container } = render(<AppShell />);
    await vi.waitFor(() => expect(host.listeners("shell://drop")).toBe(1));
    act(() => host.emit("shell://drag-enter", {}));
    expect(screen.getByText("Drop files to convert")).toBeInTheDocument();
    expect(container.querySelector(".drop-overlay")).not.toBeNull();
    act(() => host.emit("shell://drag-leave", {}));
    expect(container.querySelector(".drop-overlay")).toBeNull();
    act(() => host.emit("shell://drag-over", {}));
    act(() => host.emit("shell://drop", { paths: ["/in/a.pdf"] }));
    expect(container.querySelector(".drop-overlay")).toBeNull();
    expect(added.addPdfs).toEqual([["/in/a.pdf"]]);
    expect(useAppStore.getState().page).toBe("pdf");
  });

  it("an empty drop only hides the overlay", async () => {
    const { container } = render(<AppShell />);
    await vi.waitFor(() => expect(host.listeners("shell://drop")).toBe(1));
    act(() => host.emit("shell://drag-enter", {}));
    act(() => host.emit("shell://drop", { paths: [] }));
    expect(container.querySelector(".drop-overlay")).toBeNull();
    expect(added.order).toEqual([]);
    expect(useAppStore.getState().toasts).toEqual([]);
    expect(console.info).not.toHaveBeenCalledWith(expect.stringContaining("drop routed"));
  });

  it("stops listening when the shell goes away", async () => {
    const { unmount } = render(<AppShell />);
    await vi.waitFor(() => expect(host.listeners("shell://drop")).toBe(1));
    unmount();
    await vi.waitFor(() => expect(host.listeners("shell://drop")).toBe(0));
    expect(host.listeners("shell://drag-enter")).toBe(0);
  });
});

describe("routeDroppedFiles", () => {
  it.each([
    {
      name: "two videos, a PDF and a Word file",
      paths: ["/v/a.mp4", "/d/r.pdf", "/v/b.MP4", "/d/letter.docx"],
      page: "convert",
      media: ["/v/a.mp4", "/v/b.MP4"],
      pdfs: ["/d/r.pdf"],
      images: [],
      skipped: "1 file skipped",
    },
    {
      name: "images only",
      paths: ["/p/a.PNG", "/p/b.jpeg"],
      page: "pdf",
      media: [],
      pdfs: [],
      images: ["/p/a.PNG", "/p/b.jpeg"],
      skipped: null,
    },
    {
      name: "a text file only",
      paths: ["/t/notes.txt"],
      page: "settings",
      media: [],
      pdfs: [],
      images: [],
      skipped: "1 file skipped",
    },
    {
      name: "three unknown files and a song",
      paths: ["/a.zip", "/b", "/c.doc", "/m/song.flac"],
      page: "convert",
      media: ["/m/song.flac"],
      pdfs: [],
      images: [],
      skipped: "3 files skipped",
    },
    {
      name: "images and PDFs",
      paths: ["/x.pdf", "/y.jpg"],
      page: "pdf",
      media: [],
      pdfs: ["/x.pdf"],
      images: ["/y.jpg"],
      skipped: null,
    },
  ])("$name", ({ paths, page, media, pdfs, images, skipped }) => {
    installFakeHost();
    useAppStore.setState({ page: "settings" });
    routeDroppedFiles(paths);
    expect(useAppStore.getState().page).toBe(page);
    expect(added.add).toEqual(media.length ? [media] : []);
    expect(added.addPdfs).toEqual(pdfs.length ? [pdfs] : []);
    expect(added.addImages).toEqual(images.length ? [images] : []);
    const toasts = useAppStore.getState().toasts;
    expect(toasts).toEqual(skipped === null ? [] : [expect.objectContaining({ kind: "info", title: skipped, detail: SKIPPED_DETAIL })]);
  });

  it("adds images before PDFs, so the PDF tool wins over the images tool", () => {
    routeDroppedFiles(["/a.pdf", "/b.png", "/c.mp4"]);
    expect(added.order).toEqual(["add", "addImages", "addPdfs"]);
  });
});

describe("ToastStack", () => {
  it("is a polite status region listing toasts oldest first, text never markup", async () => {
    installFakeHost();
    const run = vi.fn();
    const app = useAppStore.getState();
    app.toast({ kind: "success", title: "<b>first</b>", sticky: true });
    app.toast({ kind: "error", title: "second", detail: "<img src=x onerror=alert(1)>", action: { label: "Retry", run }, sticky: true });
    render(<ToastStack />);
    const region = screen.getByRole("status");
    expect(region).toHaveAttribute("aria-live", "polite");
    const shown = region.querySelectorAll(".toast");
    expect([...shown].map((t) => t.querySelector(".toast-title")?.textContent)).toEqual(["<b>first</b>", "second"]);
    expect(region.querySelector("img, b")).toBeNull();
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toHaveClass("toast-detail");

    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(run).toHaveBeenCalledOnce();
    expect(screen.queryByText("second")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(region.querySelectorAll(".toast")).toHaveLength(0);
  });
});

// A fresh page: new module instances, so the subscription flag and the toast counter start over.
async function freshPage() {
  vi.resetModules();
  const { installFakeHost } = await import("../test/fakeHost");
  const { startApp } = await import("./startApp");
  const { useAppStore } = await import("../stores/appStore");
  return { installFakeHost, startApp, useAppStore };
}

describe("startApp", () => {
  it("subscribes first, loads all three at once, and keeps the spinner after a failed settings load", async () => {
    const { installFakeHost, startApp, useAppStore: app } = await freshPage();
    const settings = deferred<unknown>();
    const order: string[] = [];
    const host = installFakeHost({
      get_settings: () => settings.promise,
      capabilities: () => caps,
      list_jobs: () => {
        order.push(`list_jobs after ${host.listeners("job://added")} added listener`);
        return [job("a", { status: "running" })];
      },
    });
    const root = document.createElement("div");
    document.body.append(root);
    await act(async () => startApp(root));
    expect(host.calls.map((c) => c.cmd)).toEqual(["get_settings", "capabilities", "list_jobs"]);
    expect(order).toEqual(["list_jobs after 1 added listener"]);
    await act(async () => settings.reject("database is locked"));
    expect(app.getState().toasts).toMatchObject([{ kind: "error", title: "Couldn't load settings", detail: "database is locked" }]);
    expect(root.querySelector(".content .spinner")).not.toBeNull();
    expect(root.querySelector(".nav .badge")).toHaveTextContent("1");
    root.remove();
  });

  it("writes failed capability and job-list loads to the console only", async () => {
    const { installFakeHost, startApp, useAppStore: app } = await freshPage();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    installFakeHost({
      get_settings: () => defaultSettings,
      capabilities: () => {
        throw "no ffmpeg";
      },
      list_jobs: () => {
        throw "database is locked";
      },
    });
    const root = document.createElement("div");
    await act(async () => startApp(root));
    await vi.waitFor(() => expect(error).toHaveBeenCalledTimes(2));
    expect(error.mock.calls.flat()).toEqual(expect.arrayContaining(["no ffmpeg", "database is locked"]));
    expect(app.getState().toasts).toEqual([]);
    expect(root.querySelector(".content .spinner")).not.toBeNull();
  });
});
