import { ConvertPage } from "../pages/convert/ConvertPage";
import { PdfToolsPage } from "../pages/pdf/PdfToolsPage";
import { SettingsPage } from "../pages/settings/SettingsPage";
import { useEffect } from "react";
import { useAppStore } from "../stores/appStore";
import { DropOverlay } from "./DropOverlay";
import { FileHoverContext } from "./fileHover";
import { Sidebar } from "./Sidebar";
import { ToastStack } from "./ToastStack";
import { trace } from "./trace";
import { useFileDrop } from "./useFileDrop";

function Content() {
  const ready = useAppStore((s) => s.settings !== null && s.caps !== null);
  const page = useAppStore((s) => s.page);
  useEffect(() => {
    if (ready) trace("ready");
  }, [ready]);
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
  useEffect(() => {
    requestAnimationFrame(() => trace("shell drawn"));
  }, []);
  return (
    <div className="shell">
      <Sidebar />
      <main className="content">
        <FileHoverContext.Provider value={hovering}>
          <Content />
        </FileHoverContext.Provider>
      </main>
      <ToastStack />
      {hovering && <DropOverlay />}
    </div>
  );
}
