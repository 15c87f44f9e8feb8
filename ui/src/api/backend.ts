// Every back-end command and job event the page uses, reached through the host module.
import {
  DRAG_ENTER,
  DRAG_LEAVE,
  DRAG_OVER,
  DROP,
  invoke,
  listen,
  openDialog,
  openPath,
  reveal,
  tracing,
  type OpenDialogOptions,
  type Unlisten,
} from "./host";
import type {
  Capabilities,
  ConvertRequest,
  Job,
  JobItem,
  JobDoneEvent,
  JobProgressEvent,
  JobStatusEvent,
  MediaInfo,
  MergeRequest,
  PdfInfo,
  PdfRequest,
  ProbeEntry,
  Settings,
} from "./types";

export { tracing };

// Arguments go through untouched and failures come back untouched: callers decide what to show.
export const BackendApi = {
  capabilities: () => invoke<Capabilities>("capabilities"),
  probeFiles: (paths: string[]) => invoke<ProbeEntry<MediaInfo>[]>("probe_files", { paths }),
  startConvert: (requests: ConvertRequest[]) => invoke<string[]>("start_convert", { requests }),
  startMerge: (request: MergeRequest) => invoke<string>("start_merge", { request }),
  probePdfs: (paths: string[]) => invoke<ProbeEntry<PdfInfo>[]>("probe_pdfs", { paths }),
  startPdf: (request: PdfRequest) => invoke<string>("start_pdf", { request }),
  cancelJob: (id: string) => invoke<unknown>("cancel_job", { id }),
  listJobs: () => invoke<Job[]>("list_jobs"),
  deleteJob: (id: string) => invoke<unknown>("delete_job", { id }),
  clearFinished: () => invoke<unknown>("clear_finished"),
  getSettings: () => invoke<Settings>("get_settings"),
  saveSettings: (settings: Settings) => invoke<Settings>("save_settings", { settings }),
};

export const JobEvents = {
  onAdded: (handler: (job: Job) => void): Promise<Unlisten> => listen("job://added", handler as (p: unknown) => void),
  onStatus: (handler: (e: JobStatusEvent) => void): Promise<Unlisten> =>
    listen("job://status", handler as (p: unknown) => void),
  onProgress: (handler: (e: JobProgressEvent) => void): Promise<Unlisten> =>
    listen("job://progress", handler as (p: unknown) => void),
  onDone: (handler: (e: JobDoneEvent) => void): Promise<Unlisten> =>
    listen("job://done", handler as (p: unknown) => void),
};

// The text a failed call shows: the back end's errors already arrive as their message.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function isActiveStatus(status: unknown): boolean {
  return status === "queued" || status === "running";
}

// A job as the page first lists it: a done job is complete, anything else has no progress yet.
export function normalizeJob(job: Job): JobItem {
  return { ...job, percent: job.status === "done" ? 100 : null, seconds: 0 };
}

export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return openDialog(options);
}

export function openFile(path: string): Promise<void> {
  return openPath(path);
}

export function showInFolder(paths: string | string[]): Promise<void> {
  return reveal(typeof paths === "string" ? [paths] : paths);
}

export interface FileDropHandlers {
  hover: () => void;
  leave: () => void;
  drop: (paths: string[]) => void;
}

// The window's drag-and-drop notifications. A drop whose payload is not a list of paths counts
// as an empty drop: the overlay still goes away.
export async function listenFileDrop(handlers: FileDropHandlers): Promise<Unlisten> {
  const stops = await Promise.all([
    listen(DRAG_ENTER, () => handlers.hover()),
    listen(DRAG_OVER, () => handlers.hover()),
    listen(DRAG_LEAVE, () => handlers.leave()),
    listen(DROP, (payload) => {
      const paths = (payload as { paths?: unknown } | null)?.paths;
      const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
      handlers.drop(list);
    }),
  ]);
  return () => stops.forEach((stop) => stop());
}
