import type { LucideIcon } from "lucide-react";
import { useAppStore, type Page } from "../stores/appStore";

export interface NavItemProps {
  page: Page;
  icon: LucideIcon;
  label: string;
  badge?: number;
}

export function NavItem({ page, icon: Icon, label, badge }: NavItemProps) {
  const active = useAppStore((s) => s.page === page);
  const go = useAppStore((s) => s.go);
  return (
    <button
      type="button"
      className={active ? "nav-item active" : "nav-item"}
      aria-current={active ? "page" : undefined}
      onClick={() => go(page)}
    >
      <Icon size={18} />
      <span className="label">{label}</span>
      {badge !== undefined && badge !== 0 && <span className="badge">{badge}</span>}
    </button>
  );
}
