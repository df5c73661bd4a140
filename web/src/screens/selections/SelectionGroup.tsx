// One client's picks: a head with its actions, and the grid of its items while expanded.
import { Button, cx, IconChevronRight, IconDownload, IconLayers } from "../../kit";
import { MediaGrid, type MenuAction, type SelectionUpdate } from "../../media";
import { groupItems, photoCount, type ClientSelection } from "./rules";

export interface SelectionGroupProps {
  group: ClientSelection;
  expanded: boolean;
  onToggle: () => void;
  selected: ReadonlySet<number>;
  onSelectChange: (update: SelectionUpdate) => void;
  onOpen: (index: number) => void;
  working: boolean;
  onDownload: (ids: number[]) => void;
  onAddToAlbum: (ids: number[]) => void;
}

export function SelectionGroup(props: SelectionGroupProps) {
  const { group, expanded, working, onDownload, onAddToAlbum } = props;
  const items = groupItems(group);
  const all = () => items.map((item) => item.media_id);
  const name = group.name ?? "";
  const menu = (_item: unknown, ids: number[]): MenuAction[] => [
    { label: `Download ${ids.length}`, disabled: working, onClick: () => onDownload(ids) },
    { label: `Add ${ids.length} to album…`, disabled: working, onClick: () => onAddToAlbum(ids) },
  ];
  return (
    <div className={cx("sel-group", expanded && "sel-group-open")}>
      <div className="sel-group-head">
        <button type="button" className="sel-group-toggle" aria-expanded={expanded} onClick={props.onToggle}>
          <span className={cx("sel-chev", expanded && "sel-chev-open")} aria-hidden="true">
            <IconChevronRight size={16} />
          </span>
          <span className="sel-group-name" title={name}>
            {name}
          </span>
          <span className="sel-group-count muted tnum">{photoCount(group.count ?? 0)}</span>
        </button>
        <span className="spacer" />
        <Button
          variant="ghost"
          size="sm"
          icon={<IconDownload size={15} />}
          disabled={working || items.length === 0}
          onClick={() => onDownload(all())}
        >
          Download all
        </Button>
        <Button
          variant="ghost"
          size="sm"
          icon={<IconLayers size={15} />}
          disabled={working || items.length === 0}
          onClick={() => onAddToAlbum(all())}
        >
          Add to album…
        </Button>
      </div>
      {expanded && (
        <div className="sel-group-body">
          <MediaGrid
            items={items}
            selected={props.selected}
            onSelectChange={props.onSelectChange}
            onOpen={props.onOpen}
            actionsFor={menu}
          />
        </div>
      )}
    </div>
  );
}
