// The gallery's filters: media type (asks the service again), RAW only and the search text
// (both over the loaded pages only), and a way back to no filters.
import { Button, cx, IconClose, IconSearch } from "../../../kit";
import { Segmented } from "../../events/EventFields";
import { filtersActive, type GalleryFilters, type MediaType } from "./rules";

const TYPES: { value: MediaType; label: string }[] = [
  { value: "all", label: "All" },
  { value: "photo", label: "Photos" },
  { value: "video", label: "Videos" },
];

export interface FilterBarProps {
  filters: GalleryFilters;
  onChange: (next: Partial<GalleryFilters>) => void;
  onClear: () => void;
}

export function FilterBar({ filters, onChange, onClear }: FilterBarProps) {
  return (
    <div className="gal-filters">
      <Segmented
        label="Filter by media type"
        className="gal-seg"
        value={filters.mediaType}
        options={TYPES}
        onChange={(mediaType) => onChange({ mediaType })}
      />
      <Button
        size="sm"
        className={cx("gal-raw-toggle", filters.rawOnly && "on")}
        aria-pressed={filters.rawOnly}
        title="Show only shots with a camera RAW paired (of the pages loaded so far)"
        onClick={() => onChange({ rawOnly: !filters.rawOnly })}
      >
        RAW
      </Button>
      <span className="gal-search">
        <IconSearch size={15} />
        <input
          className="gal-search-input"
          value={filters.query}
          placeholder="Search loaded filenames…"
          aria-label="Search loaded filenames"
          onChange={(e) => onChange({ query: e.target.value })}
        />
        {filters.query && (
          <button type="button" className="gal-search-clear" aria-label="Clear search" onClick={() => onChange({ query: "" })}>
            <IconClose size={13} />
          </button>
        )}
      </span>
      {filtersActive(filters) && (
        <Button variant="ghost" size="sm" onClick={onClear}>
          Clear filters
        </Button>
      )}
    </div>
  );
}
