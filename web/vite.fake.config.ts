// Builds the fake native bridge as one classic script for the browser tests. It goes to
// .fake/, never to dist/, so the production build cannot carry it.
import { defineConfig } from "vite";

export default defineConfig({
  publicDir: false,
  build: {
    outDir: ".fake",
    emptyOutDir: true,
    minify: false,
    lib: {
      entry: "src/fake/entry.ts",
      formats: ["iife"],
      name: "FennickFakeBridge",
      fileName: () => "fake-bridge.js",
    },
  },
});
