// A page's start button. While its command runs it shows a spinner and keeps its text as its
// accessible name.
export function StartButton(props: { label: string; busy: boolean; disabled: boolean; onClick: () => void }) {
  const { label, busy } = props;
  return (
    <button
      type="button"
      className="btn primary large"
      disabled={props.disabled}
      aria-label={busy ? label : undefined}
      aria-busy={busy || undefined}
      onClick={props.onClick}
    >
      {busy ? <span className="spinner" aria-hidden="true" /> : label}
    </button>
  );
}
