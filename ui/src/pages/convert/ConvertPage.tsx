export function ConvertPage() {
  return (
    <div className="page">
      <div className="page-head">
        <h1>Convert</h1>
      </div>
    </div>
  );
}
