// The Convert page's picked files. Lives for the whole run, so the list survives leaving the page.
import { create } from "zustand";
import { BackendApi, errorText } from "../api/backend";
import type { MediaInfo, ProbeEntry } from "../api/types";
import { mediaExtensions } from "../lib/extensions";
import { fileExtension } from "../lib/path";
import { useAppStore } from "./appStore";
import { newPaths, swapAdjacent } from "./listOps";

export interface ConvertState {
  files: ProbeEntry<MediaInfo>[];
  probing: number;
  // A start command is under way. Kept here, not in the page, so that the page shown again while
  // the command runs still knows it.
  starting: boolean;
  add(paths: string[]): Promise<void>;
  remove(path: string): void;
  // Removes the entries of these paths; files added meanwhile stay.
  removePaths(paths: string[]): void;
  move(path: string, step: -1 | 1): void;
  clear(): void;
}

export const useConvertStore = create<ConvertState>()((set, get) => ({
  files: [],
  probing: 0,
  starting: false,

  async add(paths) {
    const media = new Set(mediaExtensions);
    const batch = newPaths(paths, get().files.map((f) => f.path)).filter((p) => media.has(fileExtension(p)));
    if (batch.length === 0) return;
    useAppStore.getState().go("convert");
    set((s) => ({ probing: s.probing + batch.length }));
    try {
      const reply = await BackendApi.probeFiles(batch);
      set((s) => {
        const listed = new Set(s.files.map((f) => f.path));
        const fresh = reply.filter((e) => !listed.has(e.path) && (listed.add(e.path), true));
        return fresh.length ? { files: [...s.files, ...fresh] } : s;
      });
    } catch (e) {
      useAppStore.getState().toast({ kind: "error", title: "Couldn't read the files", detail: errorText(e) });
    } finally {
      set((s) => ({ probing: Math.max(0, s.probing - batch.length) }));
    }
  },

  remove(path) {
    set((s) => ({ files: s.files.filter((f) => f.path !== path) }));
  },

  removePaths(paths) {
    const gone = new Set(paths);
    set((s) => ({ files: s.files.filter((f) => !gone.has(f.path)) }));
  },

  move(path, step) {
    set((s) => ({ files: swapAdjacent(s.files, s.files.findIndex((f) => f.path === path), step) }));
  },

  clear() {
    set({ files: [] });
  },
}));
