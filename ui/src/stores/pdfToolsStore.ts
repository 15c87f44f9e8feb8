// The PDF tools page's selected tool and its two input lists. Lives for the whole run.
import { create } from "zustand";
import { BackendApi, errorText } from "../api/backend";
import type { PdfInfo, ProbeEntry } from "../api/types";
import { isSingleTool, type PdfTool } from "../pages/pdf/pdfModel";
import { useAppStore } from "./appStore";
import { newPaths, swapAdjacent } from "./listOps";

export interface PdfToolsState {
  tool: PdfTool;
  pdfs: ProbeEntry<PdfInfo>[];
  images: string[];
  probing: number;
  // `startPdf` is under way; kept here so that it outlives the page being shown again.
  starting: boolean;
  setTool(tool: PdfTool): void;
  addPdfs(paths: string[]): Promise<void>;
  addImages(paths: string[]): void;
  remove(path: string): void;
  // Removes these paths from both lists; files added meanwhile stay.
  removePaths(paths: string[]): void;
  move(path: string, step: -1 | 1): void;
  clear(): void;
}

// A single tool works on one PDF: the last one listed.
const keepLastIfSingle = (tool: PdfTool, pdfs: ProbeEntry<PdfInfo>[]) =>
  isSingleTool(tool) && pdfs.length > 1 ? pdfs.slice(-1) : pdfs;

export const usePdfToolsStore = create<PdfToolsState>()((set, get) => ({
  tool: "toWord",
  pdfs: [],
  images: [],
  probing: 0,
  starting: false,

  setTool(tool) {
    set((s) => ({ tool, pdfs: keepLastIfSingle(tool, s.pdfs) }));
  },

  async addPdfs(paths) {
    const batch = newPaths(paths, get().pdfs.map((e) => e.path));
    if (batch.length === 0) return;
    const s = get();
    if (s.tool === "fromImages") set({ tool: batch.length > 1 || s.pdfs.length > 0 ? "merge" : "split" });
    set((st) => ({ probing: st.probing + batch.length }));
    try {
      const reply = await BackendApi.probePdfs(batch);
      set((st) => ({ pdfs: keepLastIfSingle(st.tool, [...st.pdfs, ...reply]) }));
    } catch (e) {
      useAppStore.getState().toast({ kind: "error", title: "Couldn't read the PDF", detail: errorText(e) });
    } finally {
      set((st) => ({ probing: Math.max(0, st.probing - batch.length) }));
    }
  },

  addImages(paths) {
    set((s) => ({ tool: "fromImages", images: [...s.images, ...newPaths(paths, s.images)] }));
  },

  remove(path) {
    set((s) => ({ pdfs: s.pdfs.filter((e) => e.path !== path), images: s.images.filter((p) => p !== path) }));
  },

  removePaths(paths) {
    const gone = new Set(paths);
    set((s) => ({ pdfs: s.pdfs.filter((e) => !gone.has(e.path)), images: s.images.filter((p) => !gone.has(p)) }));
  },

  move(path, step) {
    set((s) => ({
      pdfs: swapAdjacent(s.pdfs, s.pdfs.findIndex((e) => e.path === path), step),
      images: swapAdjacent(s.images, s.images.indexOf(path), step),
    }));
  },

  clear() {
    set({ pdfs: [], images: [] });
  },
}));
