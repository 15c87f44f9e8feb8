export function SettingsPage() {
  return (
    <div className="page narrow">
      <div className="page-head">
        <h1>Settings</h1>
      </div>
    </div>
  );
}
