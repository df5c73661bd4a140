// Production build of the interface: one script, one stylesheet, no inline code, so the
// window's content security policy (script-src 'self') admits everything the page needs.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  // The pictures the interface shows at its root (logo, default cover) live with the program's
  // other pictures; the fake host of dev.html reads the command list from config/ as well.
  publicDir: "../config/pictures",
  server: { port: 1420, strictPort: true, fs: { allow: [".", "../config"] } },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Inlined assets would become data: URLs inside the script or stylesheet; keep files separate.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // One script: the page loads no chunk after start.
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
