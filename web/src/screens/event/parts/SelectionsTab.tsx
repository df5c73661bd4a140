// What clients picked in the gallery: one collapsible group per client, one selection at a
// time across the groups, download and add-to-album for a selection, a group or one photo.
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { albumSelectionsReceived } from "../../../api/commands";
import { apiErrorMessage } from "../../../api/errors";
import { useLoader } from "../../../api/useLoader";
import { Button, IconDownload, IconLayers, IconStar, IconUsers, loaderPanel } from "../../../kit";
import { AddToAlbumDialog, addedToAlbumText } from "../../../media/AddToAlbumDialog";
import { MediaViewer, SelectionBar, type SelectionUpdate } from "../../../media";
import { useMediaDownload } from "../../people/download";
import { SelectionGroup } from "../../selections/SelectionGroup";
import {
  groupItems,
  groupKey,
  selectionGroups,
  selectionsSummary,
  type GroupSelection,
} from "../../selections/rules";
import "../../selections/selections.css";
import { useToast } from "../../../toast/ToastProvider";
import type { EventTabProps } from "./contract";

export const SelectionsTab: (props: EventTabProps) => ReactNode = ({ eventId }) => (
  <Selections key={eventId} eventId={eventId} />
);

const NO_SELECTION: GroupSelection = { owner: null, ids: new Set() };
const EMPTY = new Set<number>();

function Selections({ eventId }: EventTabProps) {
  const { notify } = useToast();
  const received = useLoader(() => albumSelectionsReceived(eventId), [eventId]);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [chosen, setSelection] = useState<GroupSelection>(NO_SELECTION);
  const [viewer, setViewer] = useState<{ group: string; index: number } | null>(null);
  const [offer, setOffer] = useState<number[] | null>(null);
  const { downloading: working, download } = useMediaDownload(eventId, apiErrorMessage);
  const closeViewer = useCallback(() => setViewer(null), []);
  const moveViewer = useCallback((index: number) => setViewer((v) => (v ? { ...v, index } : v)), []);

  const groups = selectionGroups(received.data);
  // A reload may drop the group the selection was made in; then nothing is selected.
  const selection = groups.some((g) => groupKey(g) === chosen.owner) ? chosen : NO_SELECTION;
  // Every item of every group; a later group wins for an id picked twice.
  const loaded = useMemo(() => groups.flatMap(groupItems), [groups]);
  const save = (ids: readonly number[]) => void download(ids, loaded);
  // A selection belongs to one group: a gesture in another group's grid starts from nothing.
  const selectIn = (key: string) => (update: SelectionUpdate) =>
    setSelection((s) => ({ owner: key, ids: update(s.owner === key ? s.ids : new Set()) }));
  const toggle = (key: string) =>
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(key)) next.add(key);
      return next;
    });
  const added = (n: number) => {
    setSelection(NO_SELECTION);
    notify("success", addedToAlbumText(n));
  };

  const panel = loaderPanel(received, {
    loading: "Loading selections…",
    forbidden: {
      icon: <IconUsers size={26} />,
      title: "Only the event owner can see received selections",
      message: "Ask the studio owner to share what the client picked.",
    },
    empty: groups.length === 0 && {
      icon: <IconStar size={26} />,
      title: "No selections yet",
      message: "When a client picks their keepers from the gallery, their choices land here.",
      action: { label: "Refresh", onClick: received.reload },
    },
  });
  if (panel) return panel;

  const viewed = viewer ? groups.find((g) => groupKey(g) === viewer.group) : undefined;
  const viewedItems = viewed ? groupItems(viewed) : [];
  return (
    <div className="tabpane">
      <div className="tabpane-bar">
        <span className="muted tnum">{selectionsSummary(received.data, selection.ids.size)}</span>
        <span className="spacer" />
        <Button variant="ghost" size="sm" onClick={received.reload}>
          Refresh
        </Button>
      </div>
      <div className="sel-groups">
        {groups.map((group) => {
          const key = groupKey(group);
          return (
            <SelectionGroup
              key={key}
              group={group}
              expanded={expanded.has(key)}
              onToggle={() => toggle(key)}
              selected={selection.owner === key ? selection.ids : EMPTY}
              onSelectChange={selectIn(key)}
              onOpen={(index) => setViewer({ group: key, index })}
              working={working}
              onDownload={save}
              onAddToAlbum={setOffer}
            />
          );
        })}
      </div>
      <SelectionBar
        count={selection.ids.size}
        actions={[
          { label: "Download", icon: <IconDownload size={15} />, loading: working, onClick: () => save([...selection.ids]) },
          { label: "Add to album", icon: <IconLayers size={15} />, disabled: working, onClick: () => setOffer([...selection.ids]) },
        ]}
        onClear={() => setSelection(NO_SELECTION)}
      />
      {viewer && viewedItems.length > 0 && (
        <MediaViewer
          items={viewedItems}
          index={viewer.index}
          onIndex={moveViewer}
          onClose={closeViewer}
          actions={(item) => [
            { key: "download", label: "Download", icon: <IconDownload size={16} />, onClick: () => save([item.media_id]) },
            {
              key: "album",
              label: "Add to album",
              icon: <IconLayers size={16} />,
              onClick: () => {
                setViewer(null);
                setOffer([item.media_id]);
              },
            },
          ]}
        />
      )}
      <AddToAlbumDialog
        open={offer !== null}
        onClose={() => setOffer(null)}
        eventId={eventId}
        mediaIds={offer ?? []}
        onAdded={added}
      />
    </div>
  );
}
