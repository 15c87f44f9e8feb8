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
  return (
    <>
      {order && (
        <>
          <IconButton label={`Move ${title} up`} tooltip={false} disabled={order.index === 0} onClick={() => props.onMove(-1)}>
            <ChevronUp size={16} />
          </IconButton>
          <IconButton
            label={`Move ${title} down`}
            tooltip={false}
            disabled={order.index === order.count - 1}
            onClick={() => props.onMove(1)}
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
