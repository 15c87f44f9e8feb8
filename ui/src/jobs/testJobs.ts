import type { JobItem } from "../api/types";

// A job item for tests: a queued MP3 conversion unless the fields say otherwise.
export const testJob = (id: string, fields: Partial<JobItem> = {}): JobItem => ({
  id,
  input: `/in/${id}.mp4`,
  name: `${id}.mp4`,
  target: "mp3",
  request: { input: `/in/${id}.mp4`, target: "mp3" },
  status: "queued",
  output: null,
  error: null,
  sizeBytes: null,
  createdAt: 0,
  percent: null,
  seconds: 0,
  ...fields,
});
