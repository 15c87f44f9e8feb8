import { useLayoutEffect, useRef } from "react";
import { ChevronDown, ChevronUp, X } from "lucide-react";
import { IconButton } from "./IconButton";

// The end of a picked file's row: the reorder arrows when the list has an order, then remove.
export function FileRowButtons(props: {
  title: string;
  order?: { index: number; count: number };
  onMove: (step: -1 | 1) => void;
  onRemove: () => void;
}) {
  const { title, order } = props;
  const up = useRef<HTMLButtonElement>(null);
  const down = useRef<HTMLButtonElement>(null);
  // The arrow that had the keyboard focus when it moved this row.
  const moved = useRef<-1 | 1 | null>(null);
  const move = (step: -1 | 1) => {
    const focused = document.activeElement;
    moved.current = focused === up.current || focused === down.current ? step : null;
    props.onMove(step);
  };
  // The row's element moves in the list, which can take the focus away, and at the end of the
  // list its arrow is disabled: give the focus back to the arrow, or to the other one.
  useLayoutEffect(() => {
    const step = moved.current;
    if (step === null) return;
    moved.current = null;
    const [same, other] = step === -1 ? [up.current, down.current] : [down.current, up.current];
    const target = same && !same.disabled ? same : other;
    if (target && document.activeElement !== target) target.focus();
  }, [order?.index]);
  return (
    <>
      {order && (
        <>
          <IconButton
            ref={up}
            label={`Move ${title} up`}
            tooltip={false}
            disabled={order.index === 0}
            onClick={() => move(-1)}
          >
            <ChevronUp size={16} />
          </IconButton>
          <IconButton
            ref={down}
            label={`Move ${title} down`}
            tooltip={false}
            disabled={order.index === order.count - 1}
            onClick={() => move(1)}
          >
            <ChevronDown size={16} />
          </IconButton>
        </>
      )}
      <IconButton label={`Remove ${title}`} tooltip={false} onClick={props.onRemove}>
        <X size={16} />
      </IconButton>
    </>
  );
}
