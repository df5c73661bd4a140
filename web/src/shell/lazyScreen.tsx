// Screens that come from scripts of their own, so the first screen paints from the entry script
// alone. A screen whose script has arrived renders at once, with no fallback frame; one that
// could not be fetched shows an error with a retry, never a blank page.
import { Component, Suspense, use, type ComponentType, type ReactNode } from "react";
import { ErrorState } from "../kit";

export const SCREEN_LOAD_ERROR = "This screen could not be loaded.";

/**
 * A failed fetch of a screen's script, told apart from a fault of the screen itself. The failure
 * stays the answer (every render meets it, so nothing fetches in a loop) until `forget` lets the
 * next render fetch again.
 */
export class ScreenLoadError extends Error {
  constructor(
    cause: unknown,
    readonly forget: () => void,
  ) {
    super(SCREEN_LOAD_ERROR, { cause });
    this.name = "ScreenLoadError";
  }
}

export interface LazyScreen<P> {
  Screen: ComponentType<P>;
  /** Starts fetching the script (once); settles when the screen can render. */
  preload: () => Promise<unknown>;
}

export function lazyScreen<P extends object>(load: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let ready: ComponentType<P> | undefined;
  let pending: Promise<ComponentType<P>> | undefined;
  const preload = () =>
    (pending ??= load().then(
      (screen) => (ready = screen),
      (failure: unknown) => {
        throw new ScreenLoadError(failure, () => (pending = undefined));
      },
    ));
  function Screen(props: P) {
    const Loaded = ready ?? use(preload());
    // Not a new component per render: the one the script gave, the same on every render.
    // eslint-disable-next-line react-hooks/static-components
    return <Loaded {...props} />;
  }
  return { Screen, preload };
}

interface BoundaryState {
  failure: { error: unknown } | null;
}

/** Shows a screen's failed fetch as an error with a retry; any other fault goes on up. */
class ScreenLoadBoundary extends Component<{ children: ReactNode }, BoundaryState> {
  state: BoundaryState = { failure: null };

  static getDerivedStateFromError(error: unknown): BoundaryState {
    return { failure: { error } };
  }

  componentDidCatch(error: unknown) {
    if (error instanceof ScreenLoadError) console.error(SCREEN_LOAD_ERROR, error.cause);
  }

  render() {
    const { failure } = this.state;
    if (!failure) return this.props.children;
    // A fault of the screen itself is not ours to soften: it goes where it went before.
    if (!(failure.error instanceof ScreenLoadError)) throw failure.error;
    const { forget } = failure.error;
    const retry = () => {
      forget();
      this.setState({ failure: null });
    };
    return <ErrorState message={SCREEN_LOAD_ERROR} onRetry={retry} />;
  }
}

/**
 * Where a lazy screen renders. The fallback is quiet: a screen preloaded after the first paint
 * shows none, and a slow one keeps the frame around it still rather than flash a spinner.
 */
export function ScreenSlot({ children }: { children: ReactNode }) {
  return (
    <ScreenLoadBoundary>
      <Suspense fallback={<div className="shell-screen-loading" aria-busy="true" />}>{children}</Suspense>
    </ScreenLoadBoundary>
  );
}
