// The People tab's records and texts.
import { formatCount, pluralS } from "../../api/format";
import type { PersonCluster, ClusterList } from "../../api/answers";
export type { PersonCluster, ClusterList };

export const BUILDING_RELOAD_MS = 3000;

export const peopleText = (n: number) => `${formatCount(n)} ${n === 1 ? "person" : "people"}`;

/** The head of one person's photos; one photo is "1 photo", as every count in the interface. */
export const personTitle = (person: PersonCluster) =>
  `Person #${person.person_id} · ${formatCount(person.photo_count ?? 0)} photo${pluralS(person.photo_count ?? 0)}`;
