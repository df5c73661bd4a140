import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLoader } from "../../src/api/useLoader";

/** A loader whose answers the test releases one by one. */
function scripted() {
  const pending: Array<{ resolve: (v: string) => void; reject: (e: unknown) => void }> = [];
  const loader = vi.fn(() => new Promise<string>((resolve, reject) => pending.push({ resolve, reject })));
  return { loader, pending };
}

const flush = () => act(async () => {});

describe("useLoader", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("retries a brief outage after 800 ms and 1600 ms, then reports the third failure", async () => {
    const { loader, pending } = scripted();
    const { result } = renderHook(() => useLoader(loader, []));
    expect(result.current).toMatchObject({ loading: true, error: null, retrying: false, data: null });

    await act(async () => pending[0].reject("backend 503: first"));
    expect(result.current).toMatchObject({ retrying: true, loading: true, error: null });
    await act(async () => vi.advanceTimersByTime(799));
    expect(loader).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(loader).toHaveBeenCalledTimes(2);

    await act(async () => pending[1].reject("backend 503: second"));
    expect(result.current.retrying).toBe(true);
    await act(async () => vi.advanceTimersByTime(1599));
    expect(loader).toHaveBeenCalledTimes(2);
    await act(async () => vi.advanceTimersByTime(1));
    expect(loader).toHaveBeenCalledTimes(3);

    await act(async () => pending[2].reject("backend 503: third"));
    expect(result.current).toMatchObject({ error: "backend 503: third", retrying: false, loading: false });
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it("ends with the data when the second attempt succeeds, and fails at once on other errors", async () => {
    const { loader, pending } = scripted();
    const { result } = renderHook(() => useLoader(loader, []));
    await act(async () => pending[0].reject("backend 502: Bad Gateway"));
    await act(async () => vi.advanceTimersByTime(800));
    await act(async () => pending[1].resolve("events"));
    expect(result.current).toMatchObject({ data: "events", error: null, retrying: false, loading: false });

    act(() => result.current.reload());
    expect(result.current).toMatchObject({ loading: true, data: "events" });
    await act(async () => pending[2].reject("backend 404: Not found"));
    expect(result.current).toMatchObject({ error: "backend 404: Not found", loading: false, data: "events" });
    expect(loader).toHaveBeenCalledTimes(3);

    act(() => result.current.setData("edited"));
    expect(result.current.data).toBe("edited");
  });

  it("lets only the newest run write its state", async () => {
    const { loader, pending } = scripted();
    const { result, rerender, unmount } = renderHook(({ id }) => useLoader(loader, [id]), { initialProps: { id: "a" } });
    rerender({ id: "b" });
    expect(loader).toHaveBeenCalledTimes(2);
    await act(async () => pending[1].resolve("b"));
    await act(async () => pending[0].resolve("a, late"));
    expect(result.current.data).toBe("b");

    // A retry waiting when the dependencies change is cancelled with its run.
    rerender({ id: "c" });
    await act(async () => pending[2].reject("backend 503: "));
    rerender({ id: "d" });
    await act(async () => vi.advanceTimersByTime(5000));
    expect(loader).toHaveBeenCalledTimes(4);
    await act(async () => pending[3].resolve("d"));
    unmount();
    await flush();
    expect(result.current.data).toBe("d");
  });

  it("always calls the newest loader it was given", async () => {
    const first = vi.fn(() => Promise.resolve("first"));
    const second = vi.fn(() => Promise.resolve("second"));
    const { result, rerender } = renderHook(({ fn }) => useLoader(fn, []), { initialProps: { fn: first } });
    await flush();
    rerender({ fn: second });
    act(() => result.current.reload());
    await flush();
    expect(second).toHaveBeenCalledTimes(1);
    expect(result.current.data).toBe("second");
  });

  it("drops the data of the old dependencies when the run for new ones fails, but keeps it when a reload fails", async () => {
    const { loader, pending } = scripted();
    const { result, rerender } = renderHook(({ id }) => useLoader(loader, [id]), { initialProps: { id: "ev-1" } });
    await act(async () => pending[0].resolve("albums of ev-1"));
    act(() => result.current.reload());
    await act(async () => pending[1].reject("backend 404: gone"));
    expect(result.current).toMatchObject({ data: "albums of ev-1", error: "backend 404: gone" });
    rerender({ id: "ev-2" });
    await act(async () => pending[2].reject("backend 404: gone"));
    expect(result.current).toMatchObject({ data: null, error: "backend 404: gone" });
  });
});
