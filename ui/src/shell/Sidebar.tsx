import { FileText, Repeat, Settings } from "lucide-react";
import { isActiveStatus } from "../api/backend";
import type { JobItem } from "../api/types";
import { pdfToolTargets } from "../lib/extensions";
import { useJobStore } from "../stores/jobStore";
import logo from "./logo.svg";
import { NavItem } from "./NavItem";

export function activeJobCounts(items: Record<string, JobItem>): { convert: number; pdf: number } {
  let convert = 0;
  let pdf = 0;
  for (const item of Object.values(items)) {
    if (!isActiveStatus(item.status)) continue;
    if (pdfToolTargets.has(item.target)) pdf += 1;
    else convert += 1;
  }
  return { convert, pdf };
}

export function Sidebar() {
  const items = useJobStore((s) => s.items);
  const counts = activeJobCounts(items);
  return (
    <aside className="sidebar">
      <div className="logo">
        <img src={logo} alt="" width={28} height={28} />
        <span>Tarvolin</span>
      </div>
      <nav className="nav">
        <NavItem page="convert" icon={Repeat} label="Convert" badge={counts.convert} />
        <NavItem page="pdf" icon={FileText} label="PDF tools" badge={counts.pdf} />
        <NavItem page="settings" icon={Settings} label="Settings" />
      </nav>
    </aside>
  );
}
