import { act, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import {
  Button,
  ErrorState,
  Field,
  Input,
  loaderPanel,
  Modal,
  Tabs,
  Toggle,
  UnavailableState,
  useAnyModalOpen,
  type LoaderPanels,
} from "../../src/kit";

describe("component kit", () => {
  it.each([
    ["lg", "18"],
    ["md", "15"],
    ["sm", "15"],
  ] as const)("a loading %s button shows a %s px spinner in place of its icon", (size, px) => {
    render(
      <Button size={size} loading icon={<i data-testid="icon" />}>
        Save
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Save" });
    expect(button).toHaveProperty("disabled", true);
    expect(button.querySelector(".spinner")?.getAttribute("width")).toBe(px);
    expect(screen.queryByTestId("icon")).toBeNull();
    expect(button.className).toBe(`btn btn-secondary btn-${size}`);
  });

  it("shows a tab's count badge for 0 but not without a count", () => {
    const onSelect = vi.fn();
    render(<Tabs tabs={[{ id: "a", label: "All", count: 0 }, { id: "b", label: "Albums" }]} active="a" onSelect={onSelect} />);
    const [all, albums] = screen.getAllByRole("tab");
    expect(all.querySelector(".tab-count")?.textContent).toBe("0");
    expect(albums.querySelector(".tab-count")).toBeNull();
    expect(all.getAttribute("aria-selected")).toBe("true");
    fireEvent.click(albums);
    expect(onSelect).toHaveBeenCalledWith("b");
  });

  it("shows the unavailable panel for an outage and the error panel otherwise", () => {
    const onRetry = vi.fn();
    const { unmount } = render(<ErrorState message="backend 503: Service Unavailable" onRetry={onRetry} />);
    expect(screen.getByText("Fennick is briefly unavailable")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(onRetry).toHaveBeenCalled();
    unmount();

    render(<ErrorState message="backend 404: Not found" />);
    expect(screen.getByRole("alert").textContent).toContain("Something went wrong");
    expect(screen.getByText("Not found")).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("offers no retry while reconnecting", () => {
    render(<UnavailableState retrying onRetry={() => {}} />);
    expect(screen.getByText(/Reconnecting/)).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("ties a field's error or hint to its control", () => {
    const { rerender } = render(
      <Field label="Name" error="Required">
        <Input aria-describedby="outer" />
      </Field>,
    );
    const input = screen.getByRole("textbox");
    const error = screen.getByRole("alert");
    expect(input.getAttribute("aria-describedby")).toBe(`outer ${error.id}`);
    expect(input.getAttribute("aria-invalid")).toBe("true");

    rerender(
      <Field label="Name" hint="As guests see it">
        <Input />
      </Field>,
    );
    const hint = screen.getByText("As guests see it");
    expect(input.getAttribute("aria-describedby")).toBe(hint.id);
    expect(input.getAttribute("aria-invalid")).toBeNull();
  });

  it("a switch reports the opposite of its state and keeps none of its own", () => {
    const onChange = vi.fn();
    render(<Toggle checked label="Ask before deleting" onChange={onChange} />);
    const toggle = screen.getByRole("switch", { name: "Ask before deleting" });
    fireEvent.click(toggle);
    expect(onChange).toHaveBeenCalledWith(false);
    expect(toggle.getAttribute("aria-checked")).toBe("true");
  });
});

describe("loader panel", () => {
  const forbidden = { title: "Managers only" };
  const empty = { title: "Nothing here" };
  // Each row: the loader's state, the panels the screen gives and whether it brings its own
  // retry, the text shown (null: the content shows), and which function the retry button calls.
  it.each([
    ["loading wins over an error and an empty list", true, "backend 403", { forbidden, empty }, false, "Loading", null],
    ["a refusal shows the no-access panel", false, "backend 403", { forbidden, empty }, false, "Managers only", null],
    ["a refusal without a no-access panel is an error", false, "backend 403", { empty }, false, "Something went wrong", "reload"],
    ["another failure offers the loader's retry", false, "backend 404: Gone", { forbidden, empty }, false, "Gone", "reload"],
    ["the screen's own retry replaces the loader's", false, "backend 404: Gone", {}, true, "Gone", "own"],
    ["a failure without a text is still an error", false, "", { empty }, false, "Please try again", "reload"],
    ["a loaded empty list shows the empty panel", false, null, { forbidden, empty }, false, "Nothing here", null],
    ["loaded content shows itself", false, null, { forbidden, empty: false as const }, false, null, null],
  ] as const)("%s", (_name, loading, error, given, ownRetry, shows, retry) => {
    const reload = vi.fn();
    const own = vi.fn();
    const panels: LoaderPanels = { ...given, loading: "Loading", onRetry: ownRetry ? own : undefined };
    const panel = loaderPanel({ loading, error, reload }, panels);
    if (shows === null) {
      expect(panel).toBeNull();
      return;
    }
    const { container } = render(panel);
    expect(container.textContent).toContain(shows);
    const button = screen.queryByRole("button", { name: "Try again" });
    expect(button !== null).toBe(retry !== null);
    if (button) fireEvent.click(button);
    expect(reload).toHaveBeenCalledTimes(retry === "reload" ? 1 : 0);
    expect(own).toHaveBeenCalledTimes(retry === "own" ? 1 : 0);
  });
});

describe("dialog", () => {
  function Screen({ onClose = () => {}, field = false }: { onClose?: () => void; field?: boolean }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <button onClick={() => setOpen(true)}>Open</button>
        <Modal
          open={open}
          title="Rename"
          onClose={() => {
            onClose();
            setOpen(false);
          }}
        >
          <p>Body</p>
          {field && <input aria-label="Name" autoFocus />}
        </Modal>
      </>
    );
  }

  it("counts as open page-wide, closes on Escape and on the scrim, and gives the focus back", () => {
    const onClose = vi.fn();
    const openFlag = renderHook(() => useAnyModalOpen());
    render(<Screen onClose={onClose} />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog", { name: "Rename" });
    expect(document.activeElement).toBe(dialog);
    expect(openFlag.result.current).toBe(true);

    fireEvent.mouseDown(screen.getByText("Body"));
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(openFlag.result.current).toBe(false);

    fireEvent.click(opener);
    fireEvent.mouseDown(document.querySelector(".modal-scrim")!);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("gives the focus back to its opener when a field inside took the focus as it opened", () => {
    render(<Screen field />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByLabelText("Name"));
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
    expect(document.activeElement).toBe(opener);
  });

  it("is named Dialog when it has no title", () => {
    render(<Modal open onClose={() => {}} footer={<span>Foot</span>} />);
    expect(screen.getByRole("dialog", { name: "Dialog" })).toBeTruthy();
    expect(document.querySelector(".modal-foot")?.textContent).toBe("Foot");
  });
});
