// Every unit test talks to a fresh fake host and starts with empty storage.
import { cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeEach, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../src/fake/bridge";
import { installMatchMedia } from "./media";

// Files share a worker's page: each imports the interface's modules afresh, so no store or
// cache of an earlier file is seen, and leaves no stubbed global, fake clock or property put
// on the navigator (user-event's clipboard) behind. The modules are let go as a file ends, not
// as the next begins: by then this file has imported some of them, and a module it imported
// later with import() (the shell's screens) would be evaluated apart from those.
const navigatorOwn = new Set(Object.getOwnPropertyNames(navigator));
afterAll(() => {
  vi.resetModules();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  for (const name of Object.getOwnPropertyNames(navigator)) {
    if (!navigatorOwn.has(name)) Reflect.deleteProperty(navigator, name);
  }
});

export let fake: FakeBridge;

beforeEach(() => {
  fake = installFakeBridge(window);
  installMatchMedia();
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
