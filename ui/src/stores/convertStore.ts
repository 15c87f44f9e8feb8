// Only what dropped files need until the Convert page's own store takes its place.
import { create } from "zustand";

export interface ConvertStore {
  pending: string[];
  add: (paths: string[]) => Promise<void>;
}

export const useConvertStore = create<ConvertStore>()((set) => ({
  pending: [],
  add: async (paths) => set((s) => ({ pending: [...s.pending, ...paths] })),
}));
