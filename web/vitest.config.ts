// Unit and component tests in jsdom, talking to the fake native bridge.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["test/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["test/unit/setup.ts"],
    restoreMocks: true,
    // Typed input and rendered screens take a while on a busy machine; no test waits on purpose.
    testTimeout: 20_000,
  },
});
