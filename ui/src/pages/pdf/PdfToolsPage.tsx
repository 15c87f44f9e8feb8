export function PdfToolsPage() {
  return (
    <div className="page">
      <div className="page-head">
        <h1>PDF tools</h1>
      </div>
    </div>
  );
}
