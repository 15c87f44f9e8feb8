import { afterEach, describe, expect, it, vi } from "vitest";
import { BackendApi } from "../api/backend";
import type { Capabilities, JobItem } from "../api/types";
import { testJob } from "./testJobs";
import { jobKind, jobMeta, retryRequest, targetLabel } from "./jobModel";

const caps: Capabilities = {
  targets: [
    { id: "mp4", kind: "video", label: "MP4" },
    { id: "m4a", kind: "audio", label: "M4A (AAC)" },
  ],
  heights: [],
  hevc: false,
};

afterEach(() => vi.restoreAllMocks());

it.each([
  { target: "m4a", kind: "audio", label: "M4A (AAC)" },
  { target: "mp4", kind: "video", label: "MP4" },
  { target: "docx", kind: "pdf", label: "DOCX" },
  { target: "txt", kind: "pdf", label: "TXT" },
  { target: "html", kind: "pdf", label: "HTML" },
  { target: "pdf", kind: "pdf", label: "PDF" },
  { target: "png", kind: "image", label: "PNG" },
  { target: "jpg", kind: "image", label: "JPG" },
  { target: "wma", kind: "video", label: "WMA" },
])("target $target is a $kind job labelled $label", ({ target, kind, label }) => {
  expect(jobKind(target, caps)).toBe(kind);
  expect(targetLabel(target, caps)).toBe(label);
});

const job = (fields: Partial<JobItem>) => testJob("j", fields);

it.each([
  { fields: { status: "running", percent: 42.7 }, meta: "42%" },
  { fields: { status: "running", percent: 99.9 }, meta: "99%" },
  { fields: { status: "running", percent: null, seconds: 75 }, meta: "1:15 processed" },
  { fields: { status: "running", percent: null, seconds: null }, meta: " processed" },
  { fields: { status: "queued" }, meta: "Waiting…" },
  { fields: { status: "done", sizeBytes: null }, meta: "Done · " },
  { fields: { status: "done", sizeBytes: 1536 }, meta: "Done · 1.5 KB" },
  { fields: { status: "failed", error: null }, meta: "Conversion failed." },
  { fields: { status: "failed", error: "Out of disk space." }, meta: "Out of disk space." },
  { fields: { status: "cancelled" }, meta: "Cancelled" },
] as const)("meta of $fields.status is $meta", ({ fields, meta }) => {
  expect(jobMeta(job(fields))).toBe(meta);
});

describe("try again", () => {
  it.each([
    { request: { op: "merge", inputs: ["/a.pdf", "/b.pdf"] }, command: "startPdf" },
    { request: { op: "toWord", input: "/a.pdf" }, command: "startPdf" },
    { request: { inputs: ["/a.mp4", "/b.mp4"], target: "mp4" }, command: "startMerge" },
    { request: { input: "/a.mp4", target: "mp3" }, command: "startConvert" },
  ] as const)("$command for $request", async ({ request, command }) => {
    const calls = {
      startPdf: vi.spyOn(BackendApi, "startPdf").mockResolvedValue("id"),
      startMerge: vi.spyOn(BackendApi, "startMerge").mockResolvedValue("id"),
      startConvert: vi.spyOn(BackendApi, "startConvert").mockResolvedValue(["id"]),
    };
    await retryRequest(request);
    for (const [name, spy] of Object.entries(calls)) {
      if (name === command) expect(spy).toHaveBeenCalledWith(command === "startConvert" ? [request] : request);
      else expect(spy).not.toHaveBeenCalled();
    }
  });
});
