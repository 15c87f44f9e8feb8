// The one place where job events become changes of the job list.
import { useAppStore } from "../stores/appStore";
import { heldJob, useJobStore } from "../stores/jobStore";
import { JobEvents, normalizeJob, showInFolder } from "./backend";
import type { Job, JobDoneEvent, JobItem, JobProgressEvent, JobStatusEvent } from "./types";

// Changes one listed job; an unknown id leaves the store, and everyone watching it, alone.
export function patchJob(id: string, fields: Partial<JobItem>): void {
  useJobStore.setState((s) => {
    const item = heldJob(s.items, id);
    if (item === undefined) return s;
    return { items: { ...s.items, [id]: { ...item, ...fields } } };
  });
}

// Payloads come from another process: one that is not the expected shape is dropped, so a
// broken event can never throw inside the page.
function hasId(payload: unknown): payload is { id: string } {
  return typeof payload === "object" && payload !== null && typeof (payload as { id?: unknown }).id === "string";
}

function isJob(payload: unknown): payload is Job {
  if (!hasId(payload)) return false;
  const job = payload as unknown as Record<string, unknown>;
  return ["input", "name", "target", "status"].every((key) => typeof job[key] === "string");
}

const textOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const numberOrNull = (v: unknown): number | null => (typeof v === "number" ? v : null);

function onAdded(job: Job): void {
  if (!isJob(job)) return;
  useJobStore.setState((s) => ({
    items: { ...s.items, [job.id]: normalizeJob(job) },
    order: [job.id, ...s.order.filter((id) => id !== job.id)],
  }));
}

function onStatus(event: JobStatusEvent): void {
  if (!hasId(event) || typeof event.status !== "string") return;
  patchJob(event.id, { status: event.status });
}

function onProgress(event: JobProgressEvent): void {
  if (!hasId(event)) return;
  patchJob(event.id, { percent: numberOrNull(event.percent), seconds: numberOrNull(event.seconds) });
}

function onDone(event: JobDoneEvent): void {
  if (!hasId(event) || typeof event.status !== "string") return;
  const output = textOrNull(event.output);
  const error = textOrNull(event.error);
  patchJob(event.id, {
    status: event.status,
    output,
    error,
    sizeBytes: numberOrNull(event.sizeBytes),
    percent: event.status === "done" ? 100 : null,
  });
  const app = useAppStore.getState();
  const item = heldJob(useJobStore.getState().items, event.id);
  if (event.status === "done" && output && app.settings?.revealWhenDone) {
    showInFolder(output).catch(() => {});
  }
  if (event.status === "failed" && item !== undefined) {
    app.toast({ kind: "error", title: `Couldn't convert ${item.name}`, ...(error === null ? {} : { detail: error }) });
  }
}

let subscribed = false;

export function subscribeJobEvents(): void {
  if (subscribed) return;
  subscribed = true;
  void JobEvents.onAdded(onAdded);
  void JobEvents.onStatus(onStatus);
  void JobEvents.onProgress(onProgress);
  void JobEvents.onDone(onDone);
}
