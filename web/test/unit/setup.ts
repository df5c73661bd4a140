// Every unit test talks to a fresh fake host and starts with empty storage.
import { cleanup } from "@testing-library/react";
import { afterAll, afterEach, beforeEach, expect, vi } from "vitest";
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

// The testing library declares a test environment for React's act() only where the runner
// puts its hooks on the global object, which this one does not; undeclared, every update in an
// awaited act() warns that the environment is not configured, and updates outside one go unseen.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// An act(...) warning means a case let an update happen that it did not wait for: what it then
// reads may be a state half made. It fails the case that printed it, so none hides among others.
const actWarnings: string[] = [];
const printError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  if (/\bact\(/.test(String(args[0]))) actWarnings.push(String(args[0]).split("\n")[0]);
  printError(...args);
};

export let fake: FakeBridge;

beforeEach(() => {
  actWarnings.length = 0;
  fake = installFakeBridge(window);
  installMatchMedia();
});

afterEach(() => {
  expect(actWarnings, "React act(...) warnings: wait for what the case triggered").toEqual([]);
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});
