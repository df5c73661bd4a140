// Local files shown before and while they upload: the row thumbnail, and the full-window
// viewer that steps through a list of them with the current picture and its two neighbours
// loaded.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { IconFile, IconImage, IconPlay } from "../../kit";
import { MediaViewer, type MediaItem, type ViewerSource } from "../../media";
import { localVideoUrl, useLocalPreview, loadLocalPreview } from "./localPreview";
import { THUMB_EDGE, VIEWER_EDGE } from "./rules";

export interface LocalFile {
  path: string;
  name: string;
  size: number;
  video: boolean;
}

export function LocalThumb({
  file,
  image,
  onOpen,
}: {
  file: LocalFile;
  /** A picture the preview command can draw (jpg, jpeg, png). */
  image: boolean;
  onOpen: () => void;
}) {
  const preview = useLocalPreview(file.path, THUMB_EDGE, image);
  if (!file.video && (!image || preview.unsupported)) {
    return (
      <span className="up3-thumb up3-thumb-file" aria-hidden="true">
        <IconFile size={16} />
      </span>
    );
  }
  const verb = file.video ? "Play" : "View";
  return (
    <button
      type="button"
      className="up3-thumb"
      title={file.video ? "Play video" : "View photo"}
      aria-label={`${verb} ${file.name}`}
      onClick={onOpen}
    >
      {preview.url ? <img className="up3-thumb-img" src={preview.url} alt="" /> : file.video ? <IconPlay size={16} /> : <IconImage size={16} />}
    </button>
  );
}

/** Indexes around `index` whose pictures the viewer keeps ready: itself and its two neighbours. */
export function nearIndexes(index: number, length: number): number[] {
  if (length === 0) return [];
  return [...new Set([index, (index + 1) % length, (index - 1 + length) % length])];
}

export function LocalMediaViewer({
  files,
  index,
  onIndex,
  onClose,
}: {
  files: LocalFile[];
  index: number;
  onIndex: (index: number) => void;
  onClose: () => void;
}) {
  const items = useMemo(
    () =>
      files.map(
        (f, i): MediaItem => ({
          media_id: i,
          media_type: f.video ? "video" : "photo",
          photo: f.video ? localVideoUrl(f.path) : "",
          original_filename: f.name,
          file_size: f.size,
        }),
      ),
    [files],
  );
  const [sources, setSources] = useState<Map<string, ViewerSource>>(() => new Map());

  useEffect(() => {
    let live = true;
    for (const i of nearIndexes(index, files.length)) {
      const f = files[i];
      if (f.video) continue;
      loadLocalPreview(f.path, VIEWER_EDGE).then(
        (url) => live && setSources((m) => new Map(m).set(f.path, { url })),
        () => live && setSources((m) => new Map(m).set(f.path, { unsupported: true })),
      );
    }
    return () => {
      live = false;
    };
  }, [files, index]);

  const srcFor = (item: MediaItem): ViewerSource => sources.get(files[item.media_id]?.path ?? "") ?? { loading: true };
  return <MediaViewer items={items} index={index} onIndex={onIndex} onClose={onClose} srcFor={srcFor} />;
}

/** The viewer of a screen: `view` opens it over `files` at `index`; `viewer` is what to render. */
export function useLocalViewer(): { view: (files: LocalFile[], index: number) => void; viewer: ReactNode } {
  const [viewing, setViewing] = useState<{ files: LocalFile[]; index: number } | null>(null);
  const viewer = viewing && (
    <LocalMediaViewer
      files={viewing.files}
      index={viewing.index}
      onIndex={(index) => setViewing((v) => v && { ...v, index })}
      onClose={() => setViewing(null)}
    />
  );
  return { view: (files, index) => setViewing({ files, index }), viewer };
}
