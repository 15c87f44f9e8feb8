import type { ReactNode } from "react";

// A button showing only an icon; its text is both the accessible name and the tooltip.
export function IconButton(props: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  tooltip?: boolean;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className="icon-btn"
      aria-label={props.label}
      title={props.tooltip === false ? undefined : props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
