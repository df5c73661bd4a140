// Test-only script for a plain browser: installs the fake host before the interface loads.
import { installFakeBridge, type FakeBridge } from "./fake";

declare global {
  interface Window {
    __FENNICK_FAKE__?: FakeBridge;
  }
}

window.__FENNICK_FAKE__ = installFakeBridge(window);
