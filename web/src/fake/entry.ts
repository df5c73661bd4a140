// Test-only script for a plain browser: installs the fake host before the interface loads, and
// offers its small world to the test that drives the page.
import { installFakeBridge, type FakeBridge } from "./bridge";
import { scriptWorld, type FakeWorld, type WorldOptions } from "./world";

declare global {
  interface Window {
    __FENNICK_FAKE__?: FakeBridge;
    __FENNICK_WORLD__?: (options?: WorldOptions) => FakeWorld;
  }
}

const fake = installFakeBridge(window);
window.__FENNICK_FAKE__ = fake;
window.__FENNICK_WORLD__ = (options) => scriptWorld(fake, options);
