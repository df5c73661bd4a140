// Every unit test talks to a fresh fake host and starts with empty storage.
import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach } from "vitest";
import { installFakeBridge, type FakeBridge } from "../../src/native/fake";
import { installMatchMedia } from "./media";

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
