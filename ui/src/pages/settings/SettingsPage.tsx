import type { ReactNode } from "react";
import { FolderOpen } from "lucide-react";
import { openFileDialog } from "../../api/backend";
import type { Quality, Theme } from "../../api/types";
import { useAppStore } from "../../stores/appStore";
import { SegmentedControl } from "../SegmentedControl";
import { qualityOptions } from "../convert/convertModel";

const themeOptions = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
] as const;

const ignore = () => {};

function SetRow(props: { label: string; hint?: string; control: ReactNode; controlClass?: string }) {
  return (
    <div className="set-row">
      <div className="set-label">
        <span>{props.label}</span>
        {props.hint && <span className="muted small">{props.hint}</span>}
      </div>
      <div className={props.controlClass ? `set-control ${props.controlClass}` : "set-control"}>{props.control}</div>
    </div>
  );
}

async function chooseFolder(): Promise<void> {
  const picked = await openFileDialog({ directory: true, multiple: false });
  if (typeof picked === "string") await useAppStore.getState().updateSettings({ outputDir: picked });
}

export function SettingsPage() {
  const settings = useAppStore((s) => s.settings);
  if (!settings) return null;
  const update = useAppStore.getState().updateSettings;
  return (
    <div className="page narrow">
      <div className="page-head">
        <h1>Settings</h1>
      </div>
      <div className="card settings">
        <h3>Output</h3>
        <SetRow
          label="Save converted files to"
          hint="Files are never overwritten. A number is added if the name is taken."
          controlClass="path-field"
          control={
            <>
              <span className="ellipsis" title={settings.outputDir ?? undefined}>
                {settings.outputDir === null ? "Same folder as the original" : <bdi dir="ltr">{settings.outputDir}</bdi>}
              </span>
              {settings.outputDir !== null && (
                <button type="button" className="btn ghost small" onClick={() => void update({ outputDir: null })}>
                  Reset
                </button>
              )}
              <button type="button" className="btn small" onClick={() => chooseFolder().catch(ignore)}>
                <FolderOpen size={14} /> Choose
              </button>
            </>
          }
        />
        <SetRow
          label="Default quality"
          control={
            <SegmentedControl
              value={settings.defaultQuality}
              options={qualityOptions}
              onChange={(defaultQuality: Quality) => void update({ defaultQuality })}
              ariaLabel="Default quality"
            />
          }
        />
        <SetRow
          label="Show the file when done"
          control={
            <label className="switch">
              <input
                type="checkbox"
                aria-label="Show the file when done"
                checked={settings.revealWhenDone}
                onChange={(e) => void update({ revealWhenDone: e.target.checked })}
              />
              <span />
            </label>
          }
        />
        <SetRow
          label="Files converted at the same time"
          hint="More is faster on powerful computers."
          control={
            <select
              aria-label="Files converted at the same time"
              value={settings.maxParallel}
              onChange={(e) => void update({ maxParallel: Number(e.target.value) })}
            >
              {[1, 2, 3, 4].map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          }
        />
        <h3>Appearance</h3>
        <SetRow
          label="Theme"
          control={
            <SegmentedControl
              value={settings.theme as Theme}
              options={themeOptions}
              onChange={(theme: Theme) => void update({ theme })}
              ariaLabel="Theme"
            />
          }
        />
      </div>
    </div>
  );
}
