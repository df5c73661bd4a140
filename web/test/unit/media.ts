// A controllable colour-scheme media query: jsdom evaluates none of its own.
type Listener = (e: { matches: boolean }) => void;

let dark = false;
const listeners = new Set<Listener>();

export function installMatchMedia(initialDark = false): void {
  dark = initialDark;
  listeners.clear();
  window.matchMedia = ((query: string) => ({
    media: query,
    get matches() {
      return query.includes("dark") && dark;
    },
    addEventListener: (_: string, l: Listener) => listeners.add(l),
    removeEventListener: (_: string, l: Listener) => listeners.delete(l),
  })) as unknown as typeof window.matchMedia;
}

export function setSystemDark(value: boolean): void {
  dark = value;
  listeners.forEach((l) => l({ matches: value }));
}

export const mediaListenerCount = () => listeners.size;
