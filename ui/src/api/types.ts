// The records that travel between the back end and the page, as the back end writes them.

export type JobStatus = "queued" | "running" | "done" | "failed" | "cancelled";
export type Quality = "high" | "balanced" | "small";
export type Theme = "system" | "light" | "dark";

export interface Job {
  id: string;
  input: string;
  name: string;
  target: string;
  request: unknown;
  status: JobStatus | string;
  output?: string | null;
  error?: string | null;
  sizeBytes?: number | null;
  createdAt: number;
}

// A job as the page keeps it: the record plus what only the page tracks.
export interface JobItem extends Job {
  percent: number | null;
  seconds: number | null;
}

export interface JobStatusEvent {
  id: string;
  status: JobStatus | string;
}

export interface JobProgressEvent {
  id: string;
  percent: number | null;
  seconds: number | null;
}

export interface JobDoneEvent {
  id: string;
  status: JobStatus | string;
  output: string | null;
  error: string | null;
  sizeBytes: number | null;
}

export interface Settings {
  outputDir: string | null;
  defaultQuality: Quality;
  maxParallel: number;
  theme: Theme | string;
  revealWhenDone: boolean;
}

export interface MediaTarget {
  id: string;
  kind: "video" | "audio";
  label: string;
}

export interface Capabilities {
  targets: MediaTarget[];
  heights: number[];
  hevc: boolean;
}

export interface MediaInfo {
  path: string;
  name: string;
  sizeBytes: number | null;
  duration: number | null;
  hasVideo: boolean;
  hasAudio: boolean;
  width: number | null;
  height: number | null;
  fps: number | null;
  videoCodec: string | null;
  audioCodec: string | null;
  formatName: string | null;
}

export interface PdfInfo {
  path: string;
  name: string;
  pages: number;
  sizeBytes: number | null;
}

// One probed file: exactly one of `info` and `error` is set.
export interface ProbeEntry<Info> {
  path: string;
  info: Info | null;
  error: string | null;
}

export interface ConvertRequest {
  input: string;
  target: string;
  quality?: Quality;
  maxHeight?: number | null;
  hevc?: boolean;
  audioKbps?: number | null;
  clipStart?: number | null;
  clipEnd?: number | null;
  mute?: boolean;
}

export interface MergeRequest {
  inputs: string[];
  target: string;
  quality?: Quality;
  maxHeight?: number | null;
  hevc?: boolean;
  audioKbps?: number | null;
  mute?: boolean;
}

export type PdfImageFormat = "png" | "jpg";
export type PdfPageSize = "fit" | "a4" | "letter";
export type PdfTextFormat = "txt" | "html";

export type PdfRequest =
  | { op: "merge"; inputs: string[] }
  | { op: "split"; input: string; ranges?: string | null }
  | { op: "rotate"; input: string; degrees: number; pages?: string | null }
  | { op: "toImages"; input: string; format: PdfImageFormat; dpi?: number }
  | { op: "fromImages"; inputs: string[]; pageSize?: PdfPageSize }
  | { op: "toWord"; input: string }
  | { op: "toText"; input: string; format: PdfTextFormat };
