import { act, fireEvent, render, screen } from "@testing-library/react";
import { Component, type ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { lazyScreen, SCREEN_LOAD_ERROR, ScreenSlot } from "../../src/shell/lazyScreen";

/** A screen script whose fetches the test answers one by one. */
function scriptedScreen() {
  const fetches: Array<{ arrive: () => void; fail: (e: unknown) => void }> = [];
  function Greeting({ name }: { name: string }) {
    return <h1>Hello {name}</h1>;
  }
  const load = vi.fn(
    () =>
      new Promise<typeof Greeting>((resolve, reject) =>
        fetches.push({ arrive: () => resolve(Greeting), fail: reject }),
      ),
  );
  return { lazy: lazyScreen(load), load, fetches };
}

const heading = () => screen.queryByRole("heading", { level: 1 })?.textContent ?? null;
const busy = () => document.querySelector('[aria-busy="true"]');

describe("screens from scripts of their own", () => {
  it("shows a quiet fallback until the script arrives, then the screen with its props", async () => {
    const { lazy, load, fetches } = scriptedScreen();
    await act(async () => {
      render(<ScreenSlot><lazy.Screen name="Ana" /></ScreenSlot>);
    });
    expect(heading()).toBeNull();
    expect(busy()).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => fetches[0].arrive());
    // React holds a revealed screen back a moment after a fallback showed, to avoid flicker.
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Hello Ana");
    expect(busy()).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("renders a preloaded screen in the same commit, with no fallback frame, and fetches it once", async () => {
    const { lazy, load, fetches } = scriptedScreen();
    const preloads = [lazy.preload(), lazy.preload()];
    await act(async () => fetches[0].arrive());
    await Promise.all(preloads);
    // Synchronous render: nothing may suspend, or the heading would not be there yet.
    act(() => {
      render(<ScreenSlot><lazy.Screen name="Ben" /></ScreenSlot>);
    });
    expect(heading()).toBe("Hello Ben");
    expect(load).toHaveBeenCalledTimes(1);
  });

  it("shows a failed fetch as an error, not a blank page, and fetches again on retry", async () => {
    const { lazy, load, fetches } = scriptedScreen();
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () => {
      render(<ScreenSlot><lazy.Screen name="Cy" /></ScreenSlot>);
    });
    await act(async () => fetches[0].fail(new TypeError("Importing a module script failed.")));
    expect((await screen.findByRole("alert")).textContent).toContain(SCREEN_LOAD_ERROR);
    expect(heading()).toBeNull();
    // The failure stays the answer until the user asks again: no fetching in a loop.
    await expect(lazy.preload()).rejects.toThrow(SCREEN_LOAD_ERROR);
    expect(load).toHaveBeenCalledTimes(1);

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(load).toHaveBeenCalledTimes(2);
    await act(async () => fetches[1].fail(new TypeError("again")));
    expect((await screen.findByRole("alert")).textContent).toContain(SCREEN_LOAD_ERROR);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Try again" })));
    expect(load).toHaveBeenCalledTimes(3);
    await act(async () => fetches[2].arrive());
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("Hello Cy");
    expect(screen.queryByRole("alert")).toBeNull();
    logged.mockRestore();
  });

  it("lets a fault of the screen itself go on up, unsoftened", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const fault = new Error("the screen broke");
    function Broken(): ReactNode {
      throw fault;
    }
    const lazy = lazyScreen(() => Promise.resolve(Broken));
    await lazy.preload();
    class Outer extends Component<{ children: ReactNode }, { caught: unknown }> {
      state = { caught: null as unknown };
      static getDerivedStateFromError(caught: unknown) {
        return { caught };
      }
      render() {
        return this.state.caught ? <p>outer caught</p> : this.props.children;
      }
    }
    render(
      <Outer>
        <ScreenSlot>
          <lazy.Screen />
        </ScreenSlot>
      </Outer>,
    );
    expect(screen.getByText("outer caught")).toBeTruthy();
    expect(screen.queryByText(SCREEN_LOAD_ERROR)).toBeNull();
    logged.mockRestore();
  });
});
