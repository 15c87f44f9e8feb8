import { useRef, type KeyboardEvent } from "react";

// A radio group drawn as a strip of buttons. Keeps no state: the owner passes the value in. One
// tab stop (the selected option, else the first); the arrow keys move to the neighbouring option,
// wrapping at the ends, and select it.
export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

const steps: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

export function SegmentedControl<T extends string>(props: {
  value: T;
  options: readonly SegmentOption<T>[];
  onChange: (value: T) => void;
  ariaLabel: string;
}) {
  const { options, value } = props;
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const selected = options.findIndex((o) => o.value === value);
  const tabStop = selected === -1 ? 0 : selected;
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const step = steps[event.key];
    if (step === undefined || options.length === 0) return;
    event.preventDefault();
    const next = (index + step + options.length) % options.length;
    buttons.current[next]?.focus();
    props.onChange(options[next]!.value);
  };
  return (
    <div className="segmented" role="radiogroup" aria-label={props.ariaLabel}>
      {options.map((o, index) => (
        <button
          key={o.value}
          ref={(el) => {
            buttons.current[index] = el;
          }}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          tabIndex={index === tabStop ? 0 : -1}
          className={o.value === value ? "on" : undefined}
          onClick={() => props.onChange(o.value)}
          onKeyDown={(e) => onKeyDown(e, index)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
