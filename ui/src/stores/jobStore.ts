import { create } from "zustand";
import { BackendApi, isActiveStatus, normalizeJob } from "../api/backend";
import type { JobItem } from "../api/types";

export interface JobStore {
  // Every job the page knows, by id; `order` lists the same ids once each, newest first.
  items: Record<string, JobItem>;
  order: string[];
  load: () => Promise<void>;
  remove: (id: string) => Promise<void>;
  clearFinished: () => Promise<void>;
}

// Ids arrive from outside: only the map's own entries count, never what every object inherits.
export function heldJob(items: Record<string, JobItem>, id: string): JobItem | undefined {
  return Object.hasOwn(items, id) ? items[id] : undefined;
}

export const useJobStore = create<JobStore>()((set) => ({
  items: {},
  order: [],

  load: async () => {
    const jobs = await BackendApi.listJobs();
    const items: Record<string, JobItem> = {};
    for (const job of jobs) items[job.id] = normalizeJob(job);
    set({ items, order: [...new Set(jobs.map((j) => j.id))] });
  },

  remove: async (id) => {
    await BackendApi.deleteJob(id);
    set((s) => {
      if (heldJob(s.items, id) === undefined) return s;
      const { [id]: _removed, ...items } = s.items;
      return { items, order: s.order.filter((o) => o !== id) };
    });
  },

  clearFinished: async () => {
    await BackendApi.clearFinished();
    set((s) => {
      const items: Record<string, JobItem> = {};
      for (const [id, item] of Object.entries(s.items)) if (isActiveStatus(item.status)) items[id] = item;
      return { items, order: s.order.filter((id) => Object.hasOwn(items, id)) };
    });
  },
}));
