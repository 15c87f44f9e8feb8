import type { MouseEvent, ReactNode, Ref } from "react";

// A button showing only an icon; its text is both the accessible name and the tooltip.
export function IconButton(props: {
  label: string;
  onClick: (event: MouseEvent<HTMLButtonElement>) => void;
  disabled?: boolean;
  // Announced as unavailable while the button keeps its place in the tab order.
  ariaDisabled?: boolean;
  tooltip?: boolean;
  ref?: Ref<HTMLButtonElement>;
  children: ReactNode;
}) {
  return (
    <button
      ref={props.ref}
      type="button"
      className="icon-btn"
      aria-label={props.label}
      title={props.tooltip === false ? undefined : props.label}
      disabled={props.disabled}
      aria-disabled={props.ariaDisabled || undefined}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
