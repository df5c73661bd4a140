// The Selections tab's records and the head line of its groups.
import { pluralS } from "../../api/format";
import type { MediaItem } from "../../media";
import type { ClientSelection, ReceivedSelections } from "../../api/answers";
export type { ClientSelection, ReceivedSelections };

/** One selection at a time, owned by the group it was made in. */
export interface GroupSelection {
  owner: string | null;
  ids: Set<number>;
}

export const groupKey = (group: ClientSelection) => String(group.attendee_id);
export const groupItems = (group: ClientSelection): MediaItem[] => (Array.isArray(group.items) ? group.items : []);
export const selectionGroups = (answer: ReceivedSelections | null): ClientSelection[] =>
  Array.isArray(answer?.selections) ? answer.selections : [];

/** "{p} person|people · {t} picked", and the selection's size while there is one. */
export function selectionsSummary(answer: ReceivedSelections | null, selected: number): string {
  const groups = selectionGroups(answer);
  const people = typeof answer?.people === "number" ? answer.people : groups.length;
  const picked = groups.reduce((sum, g) => sum + (typeof g.count === "number" ? g.count : 0), 0);
  const head = `${people} ${people === 1 ? "person" : "people"} · ${picked} picked`;
  return selected > 0 ? `${head} · ${selected} selected` : head;
}

export const photoCount = (n: number) => `${n} photo${pluralS(n)}`;
