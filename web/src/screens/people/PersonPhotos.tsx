// One person's photos, page by page, with download of a selection or of the photo shown.
import type { ReactNode } from "react";
import { clusterPhotos } from "../../api/commands";
import { errorText } from "../../api/errors";
import { Button, IconArrowLeft, IconDownload, loaderPanel } from "../../kit";
import { LoadMoreFooter, MediaGrid, pageItems, PagedGridViewer, SelectionBar, usePagedGrid } from "../../media";
import { useMediaDownload } from "./download";
import { personTitle, type PersonCluster } from "./rules";

export function PersonPhotos({ eventId, person, onBack }: { eventId: string; person: PersonCluster; onBack: () => void }) {
  const grid = usePagedGrid(
    (limit, offset) => clusterPhotos(eventId, person.person_id, limit, offset).then(pageItems),
    [eventId, person.person_id],
  );
  const { paged, selected } = grid;
  const { downloading, download } = useMediaDownload(eventId, errorText);
  const save = (ids: readonly number[]) => void download(ids, paged.items);

  let body: ReactNode = loaderPanel(paged, { loading: "Loading photos…" });
  if (!body)
    body = (
      <>
        <MediaGrid
          items={paged.items}
          selected={selected}
          onSelectChange={grid.setSelected}
          onOpen={grid.setViewing}
          actionsFor={(_item, ids) => [{ label: `Download ${ids.length}`, disabled: downloading, onClick: () => save(ids) }]}
        />
        <LoadMoreFooter paged={paged} sentinelRef={grid.sentinel} />
      </>
    );

  return (
    <div className="tabpane">
      <div className="tabpane-bar">
        <Button variant="ghost" size="sm" icon={<IconArrowLeft size={15} />} onClick={onBack}>
          All people
        </Button>
        <span className="muted tnum">{personTitle(person)}</span>
      </div>
      {body}
      <SelectionBar
        count={selected.size}
        actions={[{ label: "Download", icon: <IconDownload size={15} />, loading: downloading, onClick: () => save([...selected]) }]}
        onClear={grid.clearSelection}
      />
      <PagedGridViewer
        grid={grid}
        actions={(item) => [
          { key: "download", label: "Download", icon: <IconDownload size={16} />, onClick: () => save([item.media_id]) },
        ]}
      />
    </div>
  );
}
