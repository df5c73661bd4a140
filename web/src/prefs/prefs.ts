// The user's preferences, one JSON object in the web view's local storage. Read afresh at every
// call (no cache), so a field written elsewhere is never lost by a later write.

export const PREFS_KEY = "fennick.prefs";

export interface Prefs {
  defaultEventId: string;
  confirmDelete: boolean;
  actingPhotographerId: string;
  eventsQuery: string;
  dragHintSeen: boolean;
}

export const DEFAULT_PREFS: Readonly<Prefs> = Object.freeze({
  defaultEventId: "",
  confirmDelete: true,
  actingPhotographerId: "",
  eventsQuery: "",
  dragHintSeen: false,
});

export function loadPrefs(): Prefs {
  try {
    const raw = localStorage.getItem(PREFS_KEY);
    if (raw === null) return { ...DEFAULT_PREFS };
    const stored: unknown = JSON.parse(raw);
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return { ...DEFAULT_PREFS };
    return { ...DEFAULT_PREFS, ...(stored as Partial<Prefs>) };
  } catch {
    return { ...DEFAULT_PREFS };
  }
}

export function savePrefs(prefs: Prefs): void {
  try {
    localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // Storage full or refused: the preference stays as it was.
  }
}

export function getPref<K extends keyof Prefs>(key: K): Prefs[K] {
  return loadPrefs()[key];
}

export function setPref<K extends keyof Prefs>(key: K, value: Prefs[K]): void {
  const prefs = loadPrefs();
  if (prefs[key] === value) return;
  savePrefs({ ...prefs, [key]: value });
}
