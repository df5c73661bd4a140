// What a route shows until its screen is built: the screen's title and an empty panel.
import { EmptyState } from "../kit";

export function PendingScreen({ title }: { title: string }) {
  return (
    <main className="page page-narrow">
      <div className="page-head">
        <div className="page-head-l">
          <h1 className="page-title">{title}</h1>
        </div>
      </div>
      <EmptyState title="Not in this version yet" message="This screen arrives with a later update of Fennick." />
    </main>
  );
}
