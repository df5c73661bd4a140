// Unit and component tests in jsdom, talking to the fake native bridge.
import { readdirSync, readFileSync } from "node:fs";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Setting up jsdom for each file was over half the suite's CPU time, so files share one
// environment per worker; the setup file gives each of them fresh modules, globals and timers.
// A file that replaces a module (vi.mock) keeps a worker of its own: a module replaced for
// one file must never reach the next.
const unitDir = "test/unit";
// Every folder below, as the include pattern reads them.
const unitFiles = readdirSync(unitDir, { recursive: true, encoding: "utf8" }).filter((name) => /\.test\.tsx?$/.test(name));
const replacesModules = (name: string) => /\bvi\.(do)?mock\(/.test(readFileSync(`${unitDir}/${name}`, "utf8"));
const own = unitFiles.filter(replacesModules).map((name) => `${unitDir}/${name}`);

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    setupFiles: ["test/unit/setup.ts"],
    restoreMocks: true,
    // Typed input and rendered screens take a while on a busy machine; no test waits on purpose.
    testTimeout: 20_000,
    projects: [
      { extends: true, test: { name: "shared", include: [`${unitDir}/**/*.test.{ts,tsx}`], exclude: own, isolate: false } },
      { extends: true, test: { name: "own", include: own.length ? own : ["no-such-file"] } },
    ],
  },
});
