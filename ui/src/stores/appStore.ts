import { create } from "zustand";
import { BackendApi, errorText } from "../api/backend";
import type { Capabilities, Settings } from "../api/types";
import { applyTheme } from "./theme";

export type Page = "convert" | "pdf" | "settings";
export type ToastKind = "success" | "error" | "info";

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  detail?: string;
  action?: ToastAction;
  sticky?: boolean;
}

export type NewToast = Omit<Toast, "id">;

export interface AppStore {
  page: Page;
  settings: Settings | null;
  caps: Capabilities | null;
  toasts: Toast[];
  go: (page: Page) => void;
  loadSettings: () => Promise<void>;
  updateSettings: (fields: Partial<Settings>) => Promise<void>;
  loadCaps: () => Promise<void>;
  toast: (toast: NewToast) => number;
  dismiss: (id: number) => void;
}

const SHOWN_TOASTS = 4;
const ERROR_TOAST_MS = 8000;
const TOAST_MS = 5000;

let lastToastId = 0;

// Saves run one after another, each on top of the reply of the one before, so a slow early
// reply can never overwrite a change made after it was sent.
let saving: Promise<void> = Promise.resolve();

export const useAppStore = create<AppStore>()((set, get) => ({
  page: "convert",
  settings: null,
  caps: null,
  toasts: [],

  go: (page) => set({ page }),

  loadSettings: async () => {
    const settings = await BackendApi.getSettings();
    set({ settings });
    applyTheme(settings.theme);
  },

  updateSettings: (fields) => {
    if (get().settings === null) return Promise.resolve();
    const save = async () => {
      const held = get().settings;
      if (held === null) return;
      try {
        const stored = await BackendApi.saveSettings({ ...held, ...fields });
        set({ settings: stored });
        applyTheme(stored.theme);
      } catch (error) {
        get().toast({ kind: "error", title: "Couldn't save settings", detail: errorText(error) });
      }
    };
    saving = saving.then(save);
    return saving;
  },

  loadCaps: async () => {
    const caps = await BackendApi.capabilities();
    set({ caps });
  },

  toast: (toast) => {
    const id = ++lastToastId;
    set((s) => ({ toasts: [...s.toasts.slice(-(SHOWN_TOASTS - 1)), { ...toast, id }] }));
    if (!toast.sticky) {
      setTimeout(() => get().dismiss(id), toast.kind === "error" ? ERROR_TOAST_MS : TOAST_MS);
    }
    return id;
  },

  dismiss: (id) =>
    set((s) => (s.toasts.some((t) => t.id === id) ? { toasts: s.toasts.filter((t) => t.id !== id) } : s)),
}));
