// A row of tabs with optional count badges.
import { cx } from "./cx";

export interface TabEntry {
  id: string;
  label: string;
  count?: number;
}

export interface TabsProps {
  tabs: TabEntry[];
  active: string;
  onSelect: (id: string) => void;
}

export function Tabs({ tabs, active, onSelect }: TabsProps) {
  return (
    <div className="tabs" role="tablist">
      {tabs.map((tab) => {
        const selected = tab.id === active;
        return (
          <button
            key={tab.id}
            type="button"
            role="tab"
            aria-selected={selected}
            className={cx("tab", selected && "tab-active")}
            onClick={() => onSelect(tab.id)}
          >
            {tab.label}
            {tab.count !== undefined && <span className="tab-count tnum">{tab.count}</span>}
          </button>
        );
      })}
    </div>
  );
}
