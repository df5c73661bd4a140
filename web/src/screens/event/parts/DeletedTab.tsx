// The event's deleted media, page by page, restored in one batch from the selection, the
// grid's menu or the viewer.
import { useState, type ReactNode } from "react";
import { batchRestore, deletedList } from "../../../api/commands";
import { errorText } from "../../../api/errors";
import { IconRefresh, IconTrash, loaderPanel } from "../../../kit";
import { LoadMoreFooter, MediaGrid, pageItems, PagedGridViewer, SelectionBar, usePagedGrid } from "../../../media";
import { useStores } from "../../../stores/context";
import { useToast } from "../../../toast/ToastProvider";
import type { EventTabProps } from "./contract";

export const DeletedTab: (props: EventTabProps) => ReactNode = ({ eventId }) => <Deleted key={eventId} eventId={eventId} />;

function Deleted({ eventId }: EventTabProps) {
  const { notify } = useToast();
  const { noteChange } = useStores().library;
  const grid = usePagedGrid((limit, offset) => deletedList(eventId, limit, offset).then(pageItems), [eventId]);
  const { paged, selected } = grid;
  const [restoring, setRestoring] = useState(false);

  // One command for the whole list: the native side sends it to the service in chunks.
  const restore = async (ids: number[]) => {
    if (ids.length === 0 || restoring) return;
    setRestoring(true);
    try {
      await batchRestore(eventId, ids);
      paged.removeIds(ids);
      notify("success", `Restored ${ids.length} — back in the gallery.`);
    } catch (failure) {
      notify("error", `Restore failed: ${errorText(failure)}`);
      // Chunks before the failure are restored already: the list shows what is still deleted.
      grid.closeViewer();
      paged.reload();
    } finally {
      // Restored media count again wherever counts show, a part of a failed batch too.
      noteChange();
      grid.clearSelection();
      setRestoring(false);
    }
  };

  const panel = loaderPanel(paged, {
    loading: "Loading deleted…",
    forbidden: {
      icon: <IconTrash size={26} />,
      title: "Deleted photos are manager-only",
      message: "Only the event's owner and managers can see or restore deleted photos.",
    },
    empty: paged.items.length === 0 && {
      icon: <IconTrash size={26} />,
      title: "Nothing deleted",
      message: "Deleted photos land here and can be restored anytime.",
    },
  });
  if (panel) return panel;
  return (
    <div className="tabpane">
      <div className="tabpane-bar">
        <span className="muted tnum">{`${paged.items.length} deleted`}</span>
        <span className="muted">· select photos to restore, or open one to restore it</span>
      </div>
      <MediaGrid
        items={paged.items}
        selected={selected}
        onSelectChange={grid.setSelected}
        onOpen={grid.setViewing}
        actionsFor={(_item, ids) => [{ label: `Restore ${ids.length}`, disabled: restoring, onClick: () => void restore(ids) }]}
      />
      <LoadMoreFooter paged={paged} sentinelRef={grid.sentinel} />
      <SelectionBar
        count={selected.size}
        actions={[
          { label: "Restore", variant: "primary", icon: <IconRefresh size={15} />, loading: restoring, onClick: () => void restore([...selected]) },
        ]}
        onClear={grid.clearSelection}
      />
      <PagedGridViewer
        grid={grid}
        actions={(item) => [
          { key: "restore", label: "Restore", icon: <IconRefresh size={16} />, onClick: () => void restore([item.media_id]) },
        ]}
      />
    </div>
  );
}
