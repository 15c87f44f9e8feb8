import { useEffect, useState } from "react";
import { listenFileDrop } from "../api/backend";
import { routeDroppedFiles } from "./routeDroppedFiles";

export function useFileDrop(): boolean {
  const [hovering, setHovering] = useState(false);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let gone = false;
    void listenFileDrop({
      hover: () => setHovering(true),
      leave: () => setHovering(false),
      drop: (paths) => {
        setHovering(false);
        if (paths.length > 0) routeDroppedFiles(paths);
      },
    }).then((unlisten) => {
      if (gone) unlisten();
      else stop = unlisten;
    });
    return () => {
      gone = true;
      stop?.();
    };
  }, []);
  return hovering;
}
