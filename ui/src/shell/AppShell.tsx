import { ConvertPage } from "../pages/convert/ConvertPage";
import { PdfToolsPage } from "../pages/pdf/PdfToolsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { useAppStore } from "../stores/appStore";
import { DropOverlay } from "./DropOverlay";
import { Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";
import { useFileDrop } from "./useFileDrop";

function Content() {
  const ready = useAppStore((s) => s.settings !== null && s.caps !== null);
  const page = useAppStore((s) => s.page);
  if (!ready) {
    return (
      <div className="center pad">
        <div className="spinner" />
      </div>
    );
  }
  if (page === "pdf") return <PdfToolsPage />;
  if (page === "settings") return <SettingsPage />;
  return <ConvertPage />;
}

export function AppShell() {
  const hovering = useFileDrop();
  return (
    <div className="shell">
      <Sidebar />
      <main className="content">
        <Content />
      </main>
      <ToastStack />
      {hovering && <DropOverlay />}
    </div>
  );
}
