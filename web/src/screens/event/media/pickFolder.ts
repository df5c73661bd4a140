// The folder picker of downloads: one folder, or null when cancelled.
import { openDialog } from "../../../native";

/** A picked folder, or null when the picker was cancelled or failed (a list counts as cancelled). */
export async function pickFolder(): Promise<string | null> {
  const picked = await openDialog({ directory: true, multiple: false }).catch(() => null);
  return typeof picked === "string" ? picked : null;
}
