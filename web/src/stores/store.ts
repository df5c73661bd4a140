// The shape every page-wide store shares: a plain state object replaced on change, readers told
// after each change, and a hook that redraws a component only when the slice it picked changed.
import { useState, useSyncExternalStore } from "react";
import { errorText } from "../api/errors";

export interface Store<S> {
  get: () => S;
  subscribe: (reader: () => void) => () => void;
}

export interface Cell<S> extends Store<S> {
  /** Merges the fields into the state; readers are told only when a field really changed. */
  set: (fields: Partial<S>) => void;
}

export function createCell<S extends object>(initial: S): Cell<S> {
  let state = initial;
  const readers = new Set<() => void>();
  return {
    get: () => state,
    subscribe: (reader) => {
      readers.add(reader);
      return () => void readers.delete(reader);
    },
    set: (fields) => {
      const keys = Object.keys(fields) as (keyof S)[];
      if (keys.every((k) => Object.is(state[k], fields[k]))) return;
      state = { ...state, ...fields };
      readers.forEach((r) => r());
    },
  };
}

/**
 * The defaults with the seed's values for the keys they have: one flat seed (a test's, say)
 * fills every store, each taking only its own fields.
 */
export function seeded<S extends object>(defaults: S, seed: object): S {
  const state = { ...defaults };
  for (const key of Object.keys(defaults) as (keyof S)[]) {
    if (key in seed) state[key] = (seed as S)[key];
  }
  return state;
}

/** The fields of a store that one read fills: its answer, whether it runs, why it failed. */
export interface ReadFields<S, K extends keyof S> {
  value: K;
  loading: keyof S;
  error: keyof S;
}

/**
 * A read into a store where only the newest request may land: each start takes a number, and
 * `drop` moves the number on so that every answer still under way is ignored (a sign-out does
 * this, so a late answer of the previous account never lands for the next one).
 */
export function newestRead<S extends object, K extends keyof S>(cell: Cell<S>, fields: ReadFields<S, K>, read: () => Promise<S[K]>) {
  let run = 0;
  const put = (key: keyof S, value: unknown) => cell.set({ [key]: value } as Partial<S>);
  return {
    start: () => {
      const mine = ++run;
      const current = () => mine === run;
      cell.set({ [fields.loading]: true, [fields.error]: null } as Partial<S>);
      read()
        .then(
          (answer) => current() && put(fields.value, answer),
          (failure: unknown) => current() && put(fields.error, errorText(failure)),
        )
        .finally(() => current() && put(fields.loading, false));
    },
    drop: () => void run++,
  };
}

/**
 * Who follows a store's background work (a poll): the page follows it while it is up, so the
 * work stops with the page and never outlives a test. `sync` starts or stops the work.
 */
export function followers(sync: () => void) {
  let count = 0;
  return {
    active: () => count > 0,
    follow: () => {
      count++;
      sync();
      return () => {
        count--;
        sync();
      };
    },
  };
}

/**
 * A slice of a store: the component redraws when the picked value changes (by identity), not
 * at every change of the store. The picker must return a field or a plain value, never a new
 * object, or it would look changed at every read.
 */
export function useSlice<S, T>(store: Store<S>, pick: (state: S) => T): T {
  return useSyncExternalStore(
    store.subscribe,
    () => pick(store.get()),
    () => pick(store.get()),
  );
}

/** A picker of some fields that hands out the same object while those fields stay the same. */
function fieldPicker<S, K extends keyof S>(keys: readonly K[]) {
  let last: Pick<S, K> | null = null;
  return (state: S): Pick<S, K> => {
    if (last && keys.every((k) => Object.is(last![k], state[k]))) return last;
    const picked = {} as Pick<S, K>;
    for (const k of keys) picked[k] = state[k];
    last = picked;
    return picked;
  };
}

/** Several fields of a store: the component redraws when one of them changes, not otherwise. */
export function useFields<S, K extends keyof S>(store: Store<S>, ...keys: K[]): Pick<S, K> {
  // The key list is the component's own and fixed, so the picker is made once.
  const [pick] = useState(() => fieldPicker<S, K>(keys));
  return useSlice(store, pick);
}
