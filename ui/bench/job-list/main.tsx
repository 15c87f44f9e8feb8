// The job list under a stream of job events, measured in the browser, beside a bare anchor: the
// same rows written straight into the document. Driven by bench/job_list.mjs.
import { createRoot } from "react-dom/client";
import { useTransport, type EventHandler } from "../../src/api/host";
import { subscribeJobEvents } from "../../src/api/jobEvents";
import type { Job } from "../../src/api/types";
import { JobList } from "../../src/jobs/JobList";
import { useAppStore } from "../../src/stores/appStore";
import { useJobStore } from "../../src/stores/jobStore";
import "../../src/style.css";

const handlers = new Map<string, EventHandler[]>();
const emit = (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload));

const job = (i: number, status: string): Job => ({
  id: `job-${i}`,
  input: `/home/user/Videos/holiday clip ${i}.mp4`,
  name: `holiday clip ${i}.mp4`,
  target: i % 3 === 0 ? "mp3" : "mp4",
  request: { input: `/home/user/Videos/holiday clip ${i}.mp4`, target: "mp4" },
  status,
  output: status === "done" ? `/home/user/Videos/holiday clip ${i}.mp3` : null,
  error: null,
  sizeBytes: status === "done" ? 1_234_567 + i : null,
  createdAt: i,
});

// The anchor: one row per job written with plain DOM calls, updated in place.
const bare = new Map<string, { bar: HTMLElement; meta: HTMLElement; row: HTMLElement }>();
let bareList: HTMLElement | null = null;
function bareAdd(j: Job) {
  const row = document.createElement("div");
  row.className = "dl-row";
  row.innerHTML = `<div class="file-icon"></div><div class="dl-body"><div class="dl-title"></div><div class="progress"><span></span></div><div class="dl-meta muted"></div></div>`;
  row.querySelector(".dl-title")!.textContent = `${j.name} → MP4`;
  const meta = row.querySelector(".dl-meta") as HTMLElement;
  meta.textContent = "Waiting…";
  bare.set(j.id, { row, meta, bar: row.querySelector(".progress > span") as HTMLElement });
  bareList!.prepend(row);
}

type Mode = "ours" | "bare";
let mode: Mode = "ours";

function setup(which: Mode, finished: number, running: number) {
  mode = which;
  const root = document.getElementById("root")!;
  if (which === "ours") {
    useTransport({
      invoke: async () => null,
      listen(event, handler) {
        handlers.set(event, [...(handlers.get(event) ?? []), handler]);
        return () => {};
      },
    });
    useAppStore.setState({
      caps: { targets: [{ id: "mp4", kind: "video", label: "MP4" }, { id: "mp3", kind: "audio", label: "MP3" }], heights: [], hevc: false },
    });
    subscribeJobEvents();
    createRoot(root).render(<div className="page"><JobList /></div>);
  } else {
    root.innerHTML = `<div class="page"><section class="recent"><div class="list"></div></section></div>`;
    bareList = root.querySelector(".list");
  }
  for (let i = 0; i < finished + running; i++) add(job(i, i < finished ? "done" : "queued"));
  for (let i = finished; i < finished + running; i++) status(`job-${i}`, "running");
}

function add(j: Job) {
  if (mode === "ours") emit("job://added", j);
  else bareAdd(j);
}
function status(id: string, s: string) {
  if (mode === "ours") emit("job://status", { id, status: s });
  else bare.get(id)!.meta.textContent = s;
}
function progress(id: string, percent: number) {
  if (mode === "ours") emit("job://progress", { id, percent, seconds: percent });
  else {
    const r = bare.get(id)!;
    r.bar.style.width = `${percent}%`;
    r.meta.textContent = `${Math.floor(percent)}%`;
  }
}
function done(id: string) {
  if (mode === "ours") emit("job://done", { id, status: "done", output: "/o.mp4", error: null, sizeBytes: 1000 });
  else bare.get(id)!.meta.textContent = "Done";
}
function clear() {
  if (mode === "ours") return useJobStore.getState().clearFinished();
  for (const [id, r] of bare) {
    r.row.remove();
    bare.delete(id);
  }
}

// A task queued after the event's own work; React renders the change in a microtask before it.
const nextTask = () => new Promise<void>((r) => {
  const c = new MessageChannel();
  c.port1.onmessage = () => r();
  c.port2.postMessage(null);
});

// Four running jobs, each sending ten progress events a second, for `seconds`. Each sample is
// the time from the event to the document laid out with its change.
async function progressRun(first: number, seconds: number) {
  const samples: number[] = [];
  const longTasks: number[] = [];
  const observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => longTasks.push(e.duration)));
  observer.observe({ type: "longtask", buffered: false });
  const ticks = seconds * 10;
  for (let t = 0; t < ticks; t++) {
    const started = performance.now();
    for (let k = 0; k < 4; k++) {
      const t0 = performance.now();
      progress(`job-${first + k}`, (t / ticks) * 100);
      await nextTask();
      void document.body.offsetHeight;
      samples.push(performance.now() - t0);
    }
    await new Promise((r) => setTimeout(r, Math.max(0, 100 - (performance.now() - started))));
  }
  observer.disconnect();
  samples.sort((a, b) => a - b);
  return { median: samples[samples.length >> 1]!, p95: samples[Math.floor(samples.length * 0.95)]!, longTasks };
}

// A thousand jobs come, run, finish and are cleared from the list.
async function churn(count: number, from: number) {
  for (let i = from; i < from + count; i++) {
    add(job(i, "queued"));
    status(`job-${i}`, "running");
    progress(`job-${i}`, 50);
    done(`job-${i}`);
    if (i % 50 === 0) await nextTask();
  }
  await clear();
  await nextTask();
}

Object.assign(window, { bench: { setup, progressRun, churn } });
