// One slot, outside any screen, that carries dropped paths from the Dashboard to the Upload
// screen: filling replaces what it held, taking empties it.
export interface UploadHandoff {
  eventId: string;
  paths: string[];
}

let slot: UploadHandoff | null = null;

export function fillUploadHandoff(eventId: string, paths: string[]): void {
  slot = { eventId, paths: [...paths] };
}

export function takeUploadHandoff(): UploadHandoff | null {
  const held = slot;
  slot = null;
  return held;
}
