import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import * as backend from "../api/backend";
import type { JobItem } from "../api/types";
import { testJob } from "./testJobs";
import { useAppStore } from "../stores/appStore";
import { useJobStore } from "../stores/jobStore";
import { JobList } from "./JobList";

const job = testJob;

function show(jobs: JobItem[]) {
  act(() => useJobStore.setState({ items: Object.fromEntries(jobs.map((j) => [j.id, j])), order: jobs.map((j) => j.id) }));
}
const rowOf = (name: string) => screen.getByText(name, { exact: false }).closest(".dl-row") as HTMLElement;

beforeEach(() => {
  useAppStore.setState({ caps: { targets: [{ id: "mp3", kind: "audio", label: "MP3" }], heights: [], hevc: false }, toasts: [] });
  useJobStore.setState({ items: {}, order: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("JobList", () => {
  it("shows nothing for an empty store, and Clear finished only once a job is finished", () => {
    const { container } = render(<JobList />);
    expect(container.innerHTML).toBe("");
    show([job("a", { status: "running", percent: 10 }), job("b")]);
    expect(screen.getByText("Conversions")).toBeTruthy();
    expect(screen.queryByText("Clear finished")).toBeNull();
    show([job("a", { status: "running", percent: 10 }), job("b"), job("c", { status: "done", output: "/o/c.mp3" })]);
    expect(screen.getByText("Clear finished")).toBeTruthy();
  });

  it("skips ids without an item and keeps the store's order", () => {
    render(<JobList />);
    act(() => useJobStore.setState({ items: { a: job("a"), c: job("c") }, order: ["c", "ghost", "a"] }));
    expect(screen.getAllByText(/\.mp4/).map((e) => e.textContent)).toEqual(["c.mp4  MP3", "a.mp4  MP3"]);
  });

  it("offers the actions that fit each status", () => {
    render(<JobList />);
    show([
      job("q"),
      job("r", { status: "running", percent: 42.7 }),
      job("d", { status: "done", output: "/o/d.mp3", sizeBytes: 1536 }),
      job("f", { status: "failed", error: "Boom: no", request: null }),
      job("c", { status: "cancelled" }),
    ]);
    const names = (id: string) => within(rowOf(`${id}.mp4`)).getAllByRole("button").map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(names("q")).toEqual(["Cancel"]);
    expect(names("r")).toEqual(["Cancel"]);
    expect(names("d")).toEqual(["Open", "Show in folder", "Remove from list"]);
    expect(names("f")).toEqual(["Remove from list"]);
    expect(names("c")).toEqual(["Try again", "Remove from list"]);
    expect(within(rowOf("r.mp4")).getByText("42%")).toBeTruthy();
    expect((rowOf("r.mp4").querySelector(".progress > span") as HTMLElement).style.width).toBe("42.7%");
    const failed = within(rowOf("f.mp4")).getByText("Boom: no");
    expect(failed.className).toContain("danger");
    expect(failed.getAttribute("title")).toBe("Boom: no");
    expect(within(rowOf("d.mp4")).getByText("Done · 1.5 KB")).toBeTruthy();
  });

  it("a failed retry shows one error toast and leaves the row", async () => {
    vi.spyOn(backend.BackendApi, "startConvert").mockRejectedValue("The file was moved or deleted.");
    render(<JobList />);
    show([job("c", { status: "cancelled" })]);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(useAppStore.getState().toasts).toMatchObject([
      { kind: "error", title: "Couldn't start the conversion", detail: "The file was moved or deleted." },
    ]);
    expect(screen.getByText("Cancelled")).toBeTruthy();
  });

  // Clicks of the Try again button: `detail` counts the clicks of one burst (0 for a key press);
  // `reply` says whether the start command has answered before the click; `busy` whether a start
  // is still unanswered after it, so the button is announced as unavailable.
  it.each([
    {
      name: "two clicks while the start runs",
      clicks: [{ detail: 1, busy: true }, { detail: 1, reply: false, busy: true }],
      jobs: 1,
    },
    {
      name: "two key presses while the start runs",
      clicks: [{ detail: 0, busy: true }, { detail: 0, reply: false, busy: true }],
      jobs: 1,
    },
    {
      name: "a double click whose second click comes after the reply",
      clicks: [{ detail: 1, busy: true }, { detail: 2, reply: true, busy: false }],
      jobs: 1,
    },
    {
      name: "two separate clicks, the second after the reply",
      clicks: [{ detail: 1, busy: true }, { detail: 1, reply: true, busy: true }],
      jobs: 2,
    },
  ])("Try again: $name start $jobs job(s)", async ({ clicks, jobs }) => {
    const replies: ReturnType<typeof deferredIds>[] = [];
    const start = vi.spyOn(backend.BackendApi, "startConvert").mockImplementation(() => {
      const d = deferredIds();
      replies.push(d);
      return d.promise;
    });
    render(<JobList />);
    show([job("c", { status: "cancelled" })]);
    const button = screen.getByRole("button", { name: "Try again" });
    for (const click of clicks) {
      if ("reply" in click && click.reply) await act(async () => replies.forEach((r) => r.resolve(["new"])));
      fireEvent.click(button, { detail: click.detail });
      // Never disabled, so the keyboard focus stays on it.
      expect(button).toBeEnabled();
      if (click.busy) expect(button).toHaveAttribute("aria-disabled", "true");
      else expect(button).not.toHaveAttribute("aria-disabled");
    }
    await act(async () => replies.forEach((r) => r.resolve(["new"])));
    expect(start).toHaveBeenCalledTimes(jobs);
    expect(button).not.toHaveAttribute("aria-disabled");
  });

  it("shows hostile names as text", () => {
    render(<JobList />);
    const name = `<img src=x onerror="alert(1)"> \u202eevil"'.mp4 ${"long".repeat(80)}`;
    show([job("x", { name, input: `/in/${name}` })]);
    expect(document.querySelector("img")).toBeNull();
    expect(screen.getByTitle(`/in/${name}`).textContent).toContain(name);
  });
});

function deferredIds() {
  let resolve!: (ids: string[]) => void;
  const promise = new Promise<string[]>((res) => (resolve = res));
  return { promise, resolve };
}
