// How the host names a local file: by the path it shows when that text is the path, and by the
// path's own bytes (Base64, "path_bytes") when it is not, so two names that show alike stay two.
import type { StagedFile } from "./types";

export type NamedPath = Pick<StagedFile, "path" | "path_bytes">;

/** The shown paths of the files whose text is their path, and the own bytes of the others. */
export function splitPaths(files: readonly NamedPath[]): { paths: string[]; pathBytes: string[] } {
  const paths: string[] = [];
  const pathBytes: string[] = [];
  for (const f of files) {
    if (f.path_bytes) pathBytes.push(f.path_bytes);
    else paths.push(f.path);
  }
  return { paths, pathBytes };
}
