import { useAppStore } from "../stores/appStore";
import { useJobStore } from "../stores/jobStore";

// Both stores back to how a fresh page starts them (the toast counter excepted).
export function resetStores(): void {
  useAppStore.setState({ page: "convert", settings: null, caps: null, toasts: [] });
  useJobStore.setState({ items: {}, order: [] });
  document.documentElement.removeAttribute("data-theme");
}
