import { act, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CloudImportDialog } from "../../src/screens/event/parts/CloudImportDialog";
import type { LinkImport } from "../../src/screens/cloudimport/rules";
import { renderPage, tick, toasts } from "./harness";
import { fake } from "./setup";

const DRIVE = "https://drive.google.com/drive/folders/abc";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** The dialog with a button outside it that opens it again, as the Event screen's header does. */
function WithOpener() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Import
      </button>
      <CloudImportDialog open={open} onClose={() => setOpen(false)} eventId="ev-1" />
    </>
  );
}

async function opened(history: LinkImport[] = []) {
  fake.handle("imports_list", () => ({ items: history }));
  renderPage(<WithOpener />);
  await tick();
}

const field = () => screen.getByLabelText<HTMLInputElement>("Share link");
const startButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Start import" });
const typeLink = (text: string) => act(() => fireEvent.change(field(), { target: { value: text } }));
const rows = () => [...document.querySelectorAll(".cimport-row")].map((r) => r.textContent);
const startImport = async (link = DRIVE) => {
  await typeLink(link);
  act(() => fireEvent.click(startButton()));
  await tick();
};

describe("Cloud import dialog", () => {
  it("starts nothing for a blank link, and sends the link trimmed", async () => {
    fake.reply("import_from_link", null);
    await opened();
    expect(screen.getByText("No cloud imports yet. Paste a share link above to start one.")).toBeTruthy();
    await typeLink("   ");
    expect(startButton().disabled).toBe(true);
    act(() => fireEvent.keyDown(field(), { key: "Enter" }));
    await tick();
    expect(fake.callsOf("import_from_link")).toEqual([]);

    await typeLink(`  ${DRIVE}  `);
    act(() => fireEvent.keyDown(field(), { key: "Enter" }));
    await tick();
    // An answer without an id cannot be followed: no poll, no live panel, and the list reloads.
    expect(fake.callsOf("import_from_link")).toEqual([{ eventId: "ev-1", url: DRIVE }]);
    expect(fake.callsOf("import_status")).toEqual([]);
    expect(document.querySelector(".cimport-live")).toBeNull();
    expect(fake.callsOf("imports_list")).toHaveLength(2);
    expect(toasts()).toEqual(["Import started."]);
    expect(field().value).toBe("");
  });

  it("says when to try again after a 429, under the field and as a toast, and keeps the link", async () => {
    fake.fail("import_from_link", 'backend 429: {"detail":{"code":"rate_limited","retry_after_seconds":7200}}');
    await opened();
    await startImport();
    const text = "Too many imports — try again in 2h.";
    expect(document.querySelector(".cimport-err")?.textContent).toBe(text);
    expect(toasts()).toEqual([text]);
    expect(field().value).toBe(DRIVE);
    expect(startButton().disabled).toBe(false);
  });

  it("polls the started import every 3 s until it completes, then lists it with a toast", async () => {
    const history: LinkImport[] = [];
    fake.handle("imports_list", () => ({ items: history }));
    fake.handle("import_from_link", () => {
      history.push({ id: 41, provider: "dropbox_link", status: "queued" });
      return { import_id: 41, provider: "dropbox_link", status: "queued" };
    });
    const answers: LinkImport[] = [
      { id: 41, provider: "dropbox_link", status: "running", total_imported: 0 },
      { id: 41, provider: "dropbox_link", status: "running", total_imported: 12, total_failed: 0, total_expected: 40 },
      { id: 41, provider: "dropbox_link", status: "complete", total_imported: 40, total_expected: 40 },
    ];
    let reads = 0;
    fake.handle("import_status", () => {
      const answer = answers[reads++];
      Object.assign(history[0], answer);
      return answer;
    });
    renderPage(<WithOpener />);
    await tick();
    await startImport();
    // The first read goes out at once.
    expect(fake.callsOf("import_status")).toEqual([{ eventId: "ev-1", importId: 41 }]);
    expect(document.querySelector(".cimport-live")?.textContent).toContain("Importing from Dropbox…");
    expect(document.querySelector(".cimport-live")?.textContent).toContain("0 imported · listing…");
    // The active import is not listed twice while the panel shows it.
    expect(rows()).toEqual([]);

    await tick(2999);
    expect(fake.callsOf("import_status")).toHaveLength(1);
    await tick(1);
    expect(fake.callsOf("import_status")).toHaveLength(2);
    expect(document.querySelector(".cimport-live")?.textContent).toContain("12 imported · of 40");

    await tick(3000);
    expect(fake.callsOf("import_status")).toHaveLength(3);
    expect(document.querySelector(".cimport-live")).toBeNull();
    expect(toasts()).toContain("Import complete — 40 added.");
    expect(rows()).toEqual([expect.stringContaining("Dropbox40 imported · of 40")]);
    await tick(10_000);
    expect(fake.callsOf("import_status")).toHaveLength(3);
  });

  it("stops polling when the dialog closes, and shows the import in the history when it opens again", async () => {
    const running: LinkImport = { id: 7, provider: "google_drive_link", status: "running", total_imported: 2 };
    fake.handle("imports_list", () => ({ items: [running] }));
    fake.reply("import_from_link", { id: 7, provider: "google_drive_link", status: "queued" });
    let failNext = true;
    fake.handle("import_status", () => {
      // A failed read is retried on the same beat, without limit.
      if (failNext) {
        failNext = false;
        throw "network error: reset";
      }
      return running;
    });
    renderPage(<WithOpener />);
    await tick();
    await startImport();
    await tick(3000);
    expect(fake.callsOf("import_status")).toHaveLength(2);

    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    await tick(30_000);
    expect(fake.callsOf("import_status")).toHaveLength(2);

    act(() => fireEvent.click(screen.getByRole("button", { name: "Import" })));
    await tick();
    expect(field().value).toBe("");
    expect(document.querySelector(".cimport-live")).toBeNull();
    expect(rows()).toEqual([expect.stringContaining("Google Drive2 imported · listing…running")]);
    await tick(30_000);
    expect(fake.callsOf("import_status")).toHaveLength(2);
  });

  it("cancels the live import: the panel goes, the history says cancelled, without a completion toast", async () => {
    const history: LinkImport[] = [{ id: 3, provider: "onedrive_link", status: "complete", total_imported: 5 }];
    fake.handle("imports_list", () => ({ items: history }));
    fake.handle("import_from_link", () => {
      history.unshift({ id: 9, provider: "onedrive_link", status: "running" });
      return { id: 9, provider: "onedrive_link", status: "running" };
    });
    fake.handle("import_status", () => history[0]);
    fake.handle("import_cancel", (args) => {
      history[0] = { provider: "onedrive_link", status: "cancelled", total_imported: 1 };
      return { ...history[0], id: args.importId as number };
    });
    renderPage(<WithOpener />);
    await tick();
    await startImport("https://1drv.ms/f/s!abc");
    expect(rows()).toHaveLength(1);

    // A double press before the button redraws as busy still cancels once.
    const cancel = screen.getByRole("button", { name: "Cancel" });
    act(() => {
      fireEvent.click(cancel);
      fireEvent.click(cancel);
    });
    await tick();
    expect(fake.callsOf("import_cancel")).toEqual([{ eventId: "ev-1", importId: 9 }]);
    expect(document.querySelector(".cimport-live")).toBeNull();
    expect(rows()[0]).toContain("cancelled");
    expect(screen.queryAllByRole("button", { name: "Cancel import" })).toHaveLength(0);
    await tick(3000);
    expect(toasts()).toEqual(["Import started.", "Import cancelled."]);
  });

  it("keeps each cancel busy until its own answer, when two run at once", async () => {
    const answers = new Map<number, (record: LinkImport) => void>();
    fake.handle("import_cancel", (args) => new Promise((give) => answers.set(args.importId as number, give)));
    await opened([{ id: 5, provider: "dropbox_link", status: "queued" }, { id: 6, provider: "x_link", status: "running" }]);
    const buttons = () => screen.queryAllByRole<HTMLButtonElement>("button", { name: "Cancel import" });
    act(() => fireEvent.click(buttons()[0]));
    act(() => fireEvent.click(buttons()[1]));
    await tick();
    expect(buttons().map((b) => b.disabled)).toEqual([true, true]);
    answers.get(6)!({ provider: "x_link", status: "cancelled" });
    await tick();
    expect(buttons().map((b) => b.disabled)).toEqual([true]);
    answers.get(5)!({ provider: "dropbox_link", status: "cancelled" });
    await tick();
    expect(buttons()).toHaveLength(0);
  });

  it("offers a cancel on active rows, reports a failed cancel, and says when the list cannot load", async () => {
    fake.fail("import_cancel", "backend 409: already finished");
    await opened([{ id: 5, provider: "dropbox_link", status: "queued" }, { id: 6, provider: "x_link", status: "failed" }]);
    expect(screen.getAllByRole("button", { name: "Cancel import" })).toHaveLength(1);
    act(() => fireEvent.click(screen.getByRole("button", { name: "Cancel import" })));
    await tick();
    expect(toasts()).toEqual(["Couldn't cancel: backend 409: already finished"]);
    expect(rows()[0]).toContain("queued");

    fake.fail("imports_list", "network error: offline");
    act(() => fireEvent.keyDown(window, { key: "Escape" }));
    act(() => fireEvent.click(screen.getByRole("button", { name: "Import" })));
    await tick();
    expect(document.querySelector(".cimport-hist .cimport-err")?.textContent).toBe(
      "Couldn't load imports. network error: offline",
    );
  });
});
