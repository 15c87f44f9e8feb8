// What the Convert page derives from its files and options on every redraw, and the requests its
// start button sends. Kept free of React so every rule can be checked against a table.
import type { Capabilities, ConvertRequest, MediaInfo, MediaTarget, MergeRequest, ProbeEntry, Quality } from "../../api/types";
import { formatBytes, formatDuration, parseTime } from "../../lib/format";

export const hevcTargets = ["mp4", "mkv", "mov"];
export const audioBitrates = [96, 128, 192, 256, 320];

export const qualityOptions = [
  { value: "high", label: "High" },
  { value: "balanced", label: "Balanced" },
  { value: "small", label: "Smaller file" },
] as const;

export type ConvertMode = "each" | "merge";

export interface ConvertOptions {
  mode: ConvertMode;
  chosen: string | null;
  quality: Quality;
  maxHeight: number | null;
  mute: boolean;
  hevc: boolean;
  audioKbps: number | null;
  trimStart: string;
  trimEnd: string;
}

export function initialOptions(quality: Quality | undefined): ConvertOptions {
  return {
    mode: "each",
    chosen: null,
    quality: quality ?? "balanced",
    maxHeight: null,
    mute: false,
    hevc: false,
    audioKbps: null,
    trimStart: "",
    trimEnd: "",
  };
}

export function fitsTarget(entry: ProbeEntry<MediaInfo>, target: MediaTarget | undefined): boolean {
  const info = entry.info;
  if (!info || !target) return false;
  return target.kind === "video" ? info.hasVideo : target.kind === "audio" ? info.hasAudio : false;
}

export interface ConvertView {
  probed: ProbeEntry<MediaInfo>[];
  merging: boolean;
  target: MediaTarget | undefined;
  convertible: ProbeEntry<MediaInfo>[];
  misfits: number;
  mergeBlocked: boolean;
  totalLength: number;
  videoTarget: boolean;
  gif: boolean;
  hevcRow: boolean;
  bitrateRow: boolean;
  trimActive: boolean;
  clipStart: number | null;
  clipEnd: number | null;
  trimInvalid: boolean;
  nothingToStart: boolean;
}

export function deriveConvert(files: ProbeEntry<MediaInfo>[], caps: Capabilities, o: ConvertOptions): ConvertView {
  const probed = files.filter((f) => f.info);
  const merging = o.mode === "merge" && probed.length >= 2;
  const effective =
    o.chosen ?? (files.length === 0 || files.some((f) => f.info?.hasVideo) ? "mp4" : "mp3");
  const targetId = merging && effective === "gif" ? "mp4" : effective;
  const target = caps.targets.find((t) => t.id === targetId);
  const convertible = files.filter((f) => fitsTarget(f, target));
  const misfits = probed.filter((f) => !fitsTarget(f, target)).length;
  const mergeBlocked = merging && misfits > 0;
  const totalLength = probed.reduce((sum, f) => sum + (f.info?.duration ?? 0), 0);
  const videoTarget = target?.kind === "video";
  const gif = target?.id === "gif";
  const hevcRow = caps.hevc && videoTarget && hevcTargets.includes(target?.id ?? "");
  const bitrateRow = !gif && !(videoTarget && o.mute);
  const trimActive = !merging && convertible.length === 1;
  const clipStart = parseTime(o.trimStart);
  const clipEnd = parseTime(o.trimEnd);
  const trimInvalid =
    trimActive &&
    (Number.isNaN(clipStart) ||
      Number.isNaN(clipEnd) ||
      (clipStart !== null && clipEnd !== null && !(clipEnd > clipStart)));
  const nothingToStart = merging ? mergeBlocked : convertible.length === 0;
  return {
    probed,
    merging,
    target,
    convertible,
    misfits,
    mergeBlocked,
    totalLength,
    videoTarget,
    gif,
    hevcRow,
    bitrateRow,
    trimActive,
    clipStart,
    clipEnd,
    trimInvalid,
    nothingToStart,
  };
}

function sharedRequest(v: ConvertView, o: ConvertOptions, target: MediaTarget, muteAllowed: boolean) {
  return {
    target: target.id,
    quality: o.quality,
    maxHeight: o.maxHeight,
    mute: muteAllowed ? o.mute : false,
    hevc: v.hevcRow ? o.hevc : false,
    audioKbps: v.bitrateRow ? o.audioKbps : null,
  };
}

export function convertRequests(v: ConvertView, o: ConvertOptions): ConvertRequest[] {
  const target = v.target;
  if (!target) return [];
  const shared = sharedRequest(v, o, target, v.videoTarget && !v.gif);
  return v.convertible.map((f) => ({
    input: f.path,
    ...shared,
    clipStart: v.trimActive ? v.clipStart : null,
    clipEnd: v.trimActive ? v.clipEnd : null,
  }));
}

export function mergeRequest(v: ConvertView, o: ConvertOptions): MergeRequest | null {
  const target = v.target;
  if (!target) return null;
  return { inputs: v.probed.map((f) => f.path), ...sharedRequest(v, o, target, v.videoTarget) };
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export function misfitWarning(v: ConvertView): string {
  const n = v.misfits;
  const video = v.videoTarget;
  return (
    `${n} file${plural(n, " has", "s have")} no ${video ? "video" : "audio"}. ` +
    `Remove ${plural(n, "it", "them")} or pick ${video ? "an audio" : "another"} format to merge.`
  );
}

export function footNote(v: ConvertView, outputDir: string | null | undefined): string {
  let note = "";
  if (v.merging && v.totalLength > 0) note += `Total length ${formatDuration(v.totalLength)}. `;
  if (!v.merging && v.misfits > 0) {
    const n = v.misfits;
    note += `${n} file${n > 1 ? "s" : ""} can't become ${v.target?.label ?? ""} and will be skipped. `;
  }
  const where = outputDir
    ? outputDir
    : v.merging
      ? "the folder of the first file"
      : "the same folder as each original";
  return `${note}Saved to ${where}`;
}

export function startLabel(v: ConvertView): string {
  const label = v.target?.label ?? "";
  if (v.merging) return `Merge ${v.probed.length} files into ${label}`;
  const n = v.convertible.length;
  return n > 0 ? `Convert ${n} to ${label}` : `Convert to ${label}`;
}

export function endPlaceholder(v: ConvertView): string {
  const first = v.convertible[0];
  return formatDuration(first?.info?.duration ?? null) || "end";
}

// The meta line of a picked file: its error, or what it holds.
export function mediaMeta(entry: ProbeEntry<MediaInfo>): string {
  if (entry.error) return entry.error;
  const info: MediaInfo | null = entry.info;
  if (!info) return "";
  let picture = "";
  if (!info.hasVideo) picture = "Audio";
  else if (info.width && info.height) picture = `${info.width}×${info.height}`;
  return [formatDuration(info.duration), picture, formatBytes(info.sizeBytes)].filter((s) => s !== "").join(" · ");
}
