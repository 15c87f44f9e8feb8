// Only what dropped files need until the PDF tools page's own store takes its place.
import { create } from "zustand";

export interface PdfToolsStore {
  pendingPdfs: string[];
  images: string[];
  addPdfs: (paths: string[]) => Promise<void>;
  addImages: (paths: string[]) => void;
}

export const usePdfToolsStore = create<PdfToolsStore>()((set) => ({
  pendingPdfs: [],
  images: [],
  addPdfs: async (paths) => set((s) => ({ pendingPdfs: [...s.pendingPdfs, ...paths] })),
  addImages: (paths) => set((s) => ({ images: [...s.images, ...paths.filter((p) => !s.images.includes(p))] })),
}));
