// How a job row reads a job: its kind, the label of its target, its meta text, and which start
// command sends its stored request again.
import { BackendApi } from "../api/backend";
import type { Capabilities, JobItem } from "../api/types";
import { formatBytes, formatDuration } from "../lib/format";

export type JobKind = "pdf" | "image" | "audio" | "video";

const capOf = (caps: Capabilities | null, target: string) => caps?.targets.find((t) => t.id === target);

export function jobKind(target: string, caps: Capabilities | null): JobKind {
  if (["pdf", "docx", "txt", "html"].includes(target)) return "pdf";
  if (target === "png" || target === "jpg") return "image";
  if (capOf(caps, target)?.kind === "audio") return "audio";
  return "video";
}

export function targetLabel(target: string, caps: Capabilities | null): string {
  return capOf(caps, target)?.label ?? target.toUpperCase();
}

const isRecord = (r: unknown): r is Record<string, unknown> => typeof r === "object" && r !== null;

export const isPdfRequest = (r: unknown) => isRecord(r) && "op" in r;
export const isMergeRequest = (r: unknown) => isRecord(r) && !isPdfRequest(r) && "inputs" in r;

// Sends a stored request again through the command that made it; the new job arrives by event.
export function retryRequest(request: unknown): Promise<unknown> {
  if (isPdfRequest(request)) return BackendApi.startPdf(request as never);
  if (isMergeRequest(request)) return BackendApi.startMerge(request as never);
  return BackendApi.startConvert([request as never]);
}

export function jobMeta(job: JobItem): string {
  switch (job.status) {
    case "running":
      return job.percent !== null
        ? `${Math.floor(job.percent)}%`
        : `${formatDuration(job.seconds)} processed`;
    case "queued":
      return "Waiting…";
    case "done":
      return `Done · ${formatBytes(job.sizeBytes)}`;
    case "failed":
      return job.error ?? "Conversion failed.";
    case "cancelled":
      return "Cancelled";
    default:
      return "";
  }
}
