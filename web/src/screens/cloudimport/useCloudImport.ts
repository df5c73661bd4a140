// The state of one opening of the cloud-link dialog: the event's recent imports, starting an
// import, following the active one until it ends, and cancelling. Everything stops when the
// dialog closes (the owner unmounts it); imports go on running on the service.
import { useCallback, useEffect, useRef, useState } from "react";
import { itemsOf } from "../../api/answers";
import { importCancel, importFromLink, importStatus, importsList } from "../../api/commands";
import { useSingleFlight } from "../../api/useSingleFlight";
import { errorText } from "../../api/errors";
import { useToast } from "../../toast/ToastProvider";
import { IMPORT_POLL_MS, importErrorText, importIdOf, isActiveStatus, isFinalStatus, type LinkImport } from "./rules";

export interface CloudImportState {
  link: string;
  setLink: (text: string) => void;
  starting: boolean;
  startError: string | null;
  imports: LinkImport[];
  listLoading: boolean;
  listError: string | null;
  activeId: number | null;
  live: LinkImport | null;
  /** The live panel shows: a live record of the active import whose status is active. */
  liveShown: boolean;
  /** The imports whose cancel is on its way: each ends on its own answer. */
  cancelling: ReadonlySet<number>;
  start: () => void;
  cancel: (id: number) => void;
}

export function useCloudImport(eventId: string): CloudImportState {
  const { notify } = useToast();
  const [link, setLink] = useState("");
  const [starting, setStarting] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const [imports, setImports] = useState<LinkImport[]>([]);
  const [listLoading, setListLoading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [activeId, setActiveId] = useState<number | null>(null);
  const [live, setLive] = useState<LinkImport | null>(null);
  const [cancelling, setCancelling] = useState<ReadonlySet<number>>(() => new Set());
  // The closed flag: answers that arrive after the dialog closed are dropped.
  const closed = useRef(false);
  const startingNow = useRef(false);
  const activeRef = useRef<number | null>(null);
  const listRun = useRef(0);

  const reloadList = useCallback(() => {
    // Only the newest load writes the list, so an older answer never replaces a newer one.
    const run = ++listRun.current;
    const current = () => !closed.current && run === listRun.current;
    importsList(eventId)
      .then(
        (answer) => {
          if (!current()) return;
          setImports(itemsOf(answer));
          setListError(null);
        },
        (failure: unknown) => {
          if (current()) setListError(errorText(failure));
        },
      )
      .finally(() => {
        if (current()) setListLoading(false);
      });
  }, [eventId]);

  useEffect(() => {
    closed.current = false;
    reloadList();
    return () => {
      closed.current = true;
    };
  }, [reloadList]);

  // One polling loop per active import: a new id or the dialog closing ends the old loop.
  useEffect(() => {
    if (activeId === null) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const again = () => {
      timer = setTimeout(poll, IMPORT_POLL_MS);
    };
    const poll = () => {
      importStatus(eventId, activeId).then(
        (record) => {
          if (stopped) return;
          setLive(record);
          if (!isFinalStatus(record?.status)) return again();
          reloadList();
          if (record.status === "complete") notify("success", `Import complete — ${record.total_imported ?? 0} added.`);
          else if (record.status === "failed") notify("error", record.error_message || "The import failed.");
        },
        // A failed read is tried again, for as long as the dialog stays open.
        () => {
          if (!stopped) again();
        },
      );
    };
    poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [activeId, eventId, reloadList, notify]);

  const start = useCallback(() => {
    const url = link.trim();
    if (!url || startingNow.current) return;
    startingNow.current = true;
    setStarting(true);
    setStartError(null);
    importFromLink(eventId, url)
      .then(
        (answer) => {
          if (closed.current) return;
          const id = importIdOf(answer);
          setLink("");
          setLive({ ...answer, id });
          // An answer without an id cannot be followed; the list shows the import instead.
          activeRef.current = id === 0 ? null : id;
          setActiveId(activeRef.current);
          notify("success", "Import started.");
          reloadList();
        },
        (failure: unknown) => {
          if (closed.current) return;
          const text = importErrorText(failure);
          setStartError(text);
          notify("error", text);
        },
      )
      .finally(() => {
        startingNow.current = false;
        if (!closed.current) setStarting(false);
      });
  }, [link, eventId, notify, reloadList]);

  const { run } = useSingleFlight();
  const cancel = useCallback(
    (id: number) =>
      void run(`cancel-${id}`, () => {
        setCancelling((ids) => new Set(ids).add(id));
        return importCancel(eventId, id)
          .then(
            (answer) => {
              if (closed.current) return;
              const record = { ...answer, id };
              setImports((list) => list.map((entry) => (importIdOf(entry) === id ? record : entry)));
              if (activeRef.current === id) setLive(record);
              notify("info", "Import cancelled.");
            },
            (failure: unknown) => {
              if (!closed.current) notify("error", `Couldn't cancel: ${errorText(failure)}`);
            },
          )
          .finally(() => {
            if (closed.current) return;
            setCancelling((ids) => {
              const next = new Set(ids);
              next.delete(id);
              return next;
            });
          });
      }),
    [eventId, notify, run],
  );

  return {
    link,
    setLink,
    starting,
    startError,
    imports,
    listLoading,
    listError,
    activeId,
    live,
    liveShown: live !== null && activeId !== null && isActiveStatus(live.status),
    cancelling,
    start,
    cancel,
  };
}
