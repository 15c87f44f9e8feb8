import type { Job, Settings } from "../api/types";

export const defaultSettings: Settings = {
  outputDir: null,
  defaultQuality: "balanced",
  maxParallel: 2,
  theme: "system",
  revealWhenDone: false,
};

export function job(id: string, fields: Partial<Job> = {}): Job {
  return {
    id,
    input: `/in/${id}.mp4`,
    name: `${id}.mp4`,
    target: "webm",
    request: { input: `/in/${id}.mp4`, target: "webm" },
    status: "queued",
    createdAt: 1,
    ...fields,
  };
}
