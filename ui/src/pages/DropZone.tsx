import type { ReactNode } from "react";
import { useFileHover } from "../shell/fileHover";

// A page's empty state, marked while files hover over the window: that is where they land.
export function DropZone(props: { children: ReactNode }) {
  const hover = useFileHover();
  return <div className={hover ? "drop-zone hover" : "drop-zone"}>{props.children}</div>;
}
