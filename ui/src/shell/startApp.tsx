import { createRoot } from "react-dom/client";
import { errorText } from "../api/backend";
import { subscribeJobEvents } from "../api/jobEvents";
import { useAppStore } from "../stores/appStore";
import { useJobStore } from "../stores/jobStore";
import { AppShell } from "./AppShell";

// Subscribes before the job list is asked for, so no event between the two is lost; the three
// loads run side by side and the shell is drawn at once.
export function startApp(root: HTMLElement | null = document.getElementById("root")): void {
  subscribeJobEvents();
  const app = useAppStore.getState();
  app.loadSettings().catch((error: unknown) =>
    app.toast({ kind: "error", title: "Couldn't load settings", detail: errorText(error) }),
  );
  app.loadCaps().catch((error: unknown) => console.error("Couldn't load capabilities:", error));
  useJobStore
    .getState()
    .load()
    .catch((error: unknown) => console.error("Couldn't load the job list:", error));
  if (root) createRoot(root).render(<AppShell />);
}
