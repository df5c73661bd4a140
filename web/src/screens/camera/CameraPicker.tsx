// The camera picker: a search over every model, else the brand list, else one brand's models.
import { Button, Card, IconCamera, IconChevronLeft, IconChevronRight, IconRefresh, IconSearch, Input, Spinner } from "../../kit";
import { CameraModelRow } from "./CameraParts";
import { brandModelCount, brandModels, cameraBrands, searchModels, type CameraModel } from "./rules";

export interface CameraPickerProps {
  models: CameraModel[];
  loading: boolean;
  failed: boolean;
  onRetry: () => void;
  selected: CameraModel | null;
  onPick: (model: CameraModel) => void;
  search: string;
  onSearch: (text: string) => void;
  brand: string | null;
  onBrand: (brand: string | null) => void;
}

function PickerList(props: CameraPickerProps) {
  const { models, loading, failed, onRetry, selected, onPick, search, brand, onBrand } = props;
  const row = (model: CameraModel) => (
    <CameraModelRow
      key={model.model_key}
      model={model}
      selected={selected?.model_key === model.model_key}
      onPick={() => onPick(model)}
    />
  );
  if (loading)
    return (
      <div className="cam-picker-mid">
        <Spinner size={18} />
      </div>
    );
  if (failed)
    return (
      <div className="cam-picker-err">
        Couldn't load the camera list.
        <Button variant="ghost" size="sm" icon={<IconRefresh size={14} />} onClick={onRetry}>
          Retry
        </Button>
      </div>
    );
  if (search.trim()) {
    const found = searchModels(models, search);
    if (found.length === 0) return <p className="cam-picker-empty">No camera matches “{search.trim()}”.</p>;
    return <div className="cam-list">{found.map(row)}</div>;
  }
  if (brand === null)
    return (
      <div className="cam-list">
        {cameraBrands(models).map((b) => {
          const n = brandModelCount(models, b);
          return (
            <button key={b} type="button" className="cam-row cam-brand-row" onClick={() => onBrand(b)}>
              <IconCamera size={16} />
              <span className="cam-row-name">{b}</span>
              <span className="cam-row-meta">
                {n} {n === 1 ? "model" : "models"}
              </span>
              <IconChevronRight size={14} />
            </button>
          );
        })}
      </div>
    );
  return (
    <div className="cam-list">
      <button type="button" className="cam-back" onClick={() => onBrand(null)}>
        <IconChevronLeft size={14} />
        All brands <span className="cam-back-brand">· {brand}</span>
      </button>
      {brandModels(models, brand).map(row)}
    </div>
  );
}

export function CameraPicker(props: CameraPickerProps) {
  return (
    <Card className="cam-picker">
      <div className="cam-picker-head">
        <h3>Choose your camera</h3>
        <p className="hint">We auto-select the right transfer method (FTPS or SFTP) for your body.</p>
      </div>
      <label className="cam-search">
        <IconSearch size={14} />
        <Input
          value={props.search}
          placeholder="Search Canon, Nikon, Sony…"
          aria-label="Search camera models"
          onChange={(e) => props.onSearch(e.target.value)}
        />
      </label>
      <PickerList {...props} />
    </Card>
  );
}
