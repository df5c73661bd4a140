// The media kit as screens import it.
export { isVideoItem, mediaName, pageItems, previewSrc, thumbnailSrc } from "./item";
export type { MediaItem } from "./item";
export { LoadMoreFooter } from "./LoadMoreFooter";
export { MediaGrid } from "./MediaGrid";
export type { MediaGridProps } from "./MediaGrid";
export type { MenuAction } from "./MediaContextMenu";
export type { SelectionUpdate } from "./selection";
export { MediaViewer } from "./MediaViewer";
export type { MediaViewerProps, ViewerAction, ViewerSource } from "./MediaViewer";
export { SelectionBar } from "./SelectionBar";
export type { BarAction } from "./SelectionBar";
export { usePagedMedia } from "./usePagedMedia";
export { PagedGridViewer, usePagedGrid } from "./usePagedGrid";
export type { PagedGrid } from "./usePagedGrid";
export type { PagedMedia } from "./usePagedMedia";
export { useLoadMoreTrigger } from "./useLoadMoreTrigger";
export { AddToAlbumDialog, addedToAlbumText } from "./AddToAlbumDialog";
export type { AddToAlbumDialogProps } from "./AddToAlbumDialog";
