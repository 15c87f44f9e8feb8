import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { useAppStore } from "../stores/appStore";
import { useJobStore } from "../stores/jobStore";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { defaultSettings, job } from "../test/fixtures";
import { resetStores } from "../test/reset";
import { normalizeJob } from "./backend";
import { patchJob, subscribeJobEvents } from "./jobEvents";

let host: FakeHost;

beforeAll(() => {
  host = installFakeHost();
  subscribeJobEvents();
  subscribeJobEvents();
});

beforeEach(() => {
  resetStores();
  host.calls.length = 0;
  host.answers["shell:opener.reveal"] = () => null;
});

function listed(...jobs: ReturnType<typeof job>[]) {
  for (const j of [...jobs].reverse()) host.emit("job://added", j);
}

const done = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  status: "done",
  output: `/out/${id}.webm`,
  error: null,
  sizeBytes: 2048,
  ...fields,
});

describe("subscribeJobEvents", () => {
  it("subscribes each event once however often it is called", () => {
    for (const e of ["job://added", "job://status", "job://progress", "job://done"]) expect(host.listeners(e)).toBe(1);
    listed(job("a"));
    host.emit("job://done", done("a", { status: "failed", output: null, error: "Encoder failed" }));
    expect(useAppStore.getState().toasts).toMatchObject([
      { kind: "error", title: "Couldn't convert a.mp4", detail: "Encoder failed" },
    ]);
  });

  it("puts an added job first, replacing an entry with the same id", () => {
    listed(job("a"), job("b"));
    host.emit("job://added", job("b", { name: "again.mp4" }));
    host.emit("job://added", job("c", { status: "done" }));
    const { items, order } = useJobStore.getState();
    expect(order).toEqual(["c", "b", "a"]);
    expect(items.b?.name).toBe("again.mp4");
    expect(items.c).toMatchObject({ percent: 100, seconds: 0 });
    expect(items.a).toMatchObject({ percent: null, seconds: 0 });
  });

  it("follows a job through status, progress and done", () => {
    listed(job("a"));
    host.emit("job://status", { id: "a", status: "running" });
    host.emit("job://progress", { id: "a", percent: null, seconds: 12.5 });
    expect(useJobStore.getState().items.a).toMatchObject({ status: "running", percent: null, seconds: 12.5 });
    host.emit("job://progress", { id: "a", percent: 40, seconds: 20 });
    expect(useJobStore.getState().items.a).toMatchObject({ percent: 40, seconds: 20 });
    host.emit("job://done", done("a"));
    expect(useJobStore.getState().items.a).toMatchObject({
      status: "done",
      percent: 100,
      output: "/out/a.webm",
      error: null,
      sizeBytes: 2048,
    });
  });

  it("ends a cancelled job without progress and without a toast", () => {
    listed(job("a"));
    host.emit("job://progress", { id: "a", percent: 40, seconds: 20 });
    host.emit("job://done", done("a", { status: "cancelled", output: null }));
    expect(useJobStore.getState().items.a).toMatchObject({ status: "cancelled", percent: null });
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it("shows a failed job without an error text with the title alone", () => {
    listed(job("a"));
    host.emit("job://done", done("a", { status: "failed", output: null, error: null }));
    const [toast] = useAppStore.getState().toasts;
    expect(toast).toMatchObject({ kind: "error", title: "Couldn't convert a.mp4" });
    expect(toast).not.toHaveProperty("detail");
  });

  it.each(["zz", "constructor", "__proto__", "toString"])("leaves the store and its observers alone for events of unknown job %j", (id) => {
    listed(job("a"));
    const observer = vi.fn();
    const stop = useJobStore.subscribe(observer);
    const before = useJobStore.getState();
    host.emit("job://status", { id, status: "running" });
    host.emit("job://progress", { id, percent: 5, seconds: 1 });
    host.emit("job://done", done(id, { status: "failed", error: "x" }));
    stop();
    expect(observer).not.toHaveBeenCalled();
    expect(useJobStore.getState()).toBe(before);
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it.each([
    ["revealWhenDone on", { ...defaultSettings, revealWhenDone: true }, done("a"), [["/out/a.webm"]]],
    ["a job the store does not hold", { ...defaultSettings, revealWhenDone: true }, done("zz"), [["/out/zz.webm"]]],
    ["revealWhenDone off", defaultSettings, done("a"), []],
    ["settings not loaded", null, done("a"), []],
    ["an empty output", { ...defaultSettings, revealWhenDone: true }, done("a", { output: "" }), []],
    ["a null output", { ...defaultSettings, revealWhenDone: true }, done("a", { output: null }), []],
    ["a failed job", { ...defaultSettings, revealWhenDone: true }, done("a", { status: "failed" }), []],
  ])("reveals the output of a done job: %s", (_, settings, event, revealed) => {
    listed(job("a"));
    useAppStore.setState({ settings });
    host.emit("job://done", event);
    expect(host.calls.filter((c) => c.cmd === "shell:opener.reveal").map((c) => c.args.paths)).toEqual(revealed);
  });

  it("ignores a failed reveal", async () => {
    host.answers["shell:opener.reveal"] = () => {
      throw "no file manager";
    };
    useAppStore.setState({ settings: { ...defaultSettings, revealWhenDone: true } });
    listed(job("a"));
    host.emit("job://done", done("a"));
    await Promise.resolve();
    expect(useAppStore.getState().toasts).toEqual([]);
  });

  it.each([
    ["job://added", null],
    ["job://added", "text"],
    ["job://added", { id: "x" }],
    ["job://added", { ...job("x"), name: { html: "<b>" } }],
    ["job://status", { id: 5, status: "running" }],
    ["job://status", { id: "a" }],
    ["job://progress", []],
    ["job://done", { id: "a" }],
    ["job://done", 42],
  ])("ignores a malformed %s payload %j", (event, payload) => {
    listed(job("a"));
    const before = useJobStore.getState();
    expect(() => host.emit(event, payload)).not.toThrow();
    expect(useJobStore.getState()).toBe(before);
    expect(useAppStore.getState().toasts).toEqual([]);
  });
});

describe("patchJob and normalizeJob", () => {
  it("replaces one item and keeps the others and the order", () => {
    listed(job("a"), job("b"));
    const { items: before, order } = useJobStore.getState();
    patchJob("a", { status: "running" });
    const after = useJobStore.getState();
    expect(after.items.a?.status).toBe("running");
    expect(before.a?.status).toBe("queued");
    expect(after.items.b).toBe(before.b);
    expect(after.order).toBe(order);
  });

  it.each([
    ["queued", null],
    ["running", null],
    ["done", 100],
    ["failed", null],
    ["cancelled", null],
  ])("a %s job starts with percent %s and seconds 0", (status, percent) => {
    expect(normalizeJob(job("a", { status }))).toMatchObject({ status, percent, seconds: 0 });
  });
});
