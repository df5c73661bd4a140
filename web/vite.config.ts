// Production build of the interface: files only, no inline code, so the window's content security
// policy (script-src 'self') admits everything the page needs. The page names one entry script
// and one stylesheet; the screens behind sign-in are chunks the entry imports when it needs them
// (the program serves every file under dist/assets), so the first screen paints without them.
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
    // One stylesheet for every screen, read before the first paint: a chunk that arrives later
    // never shows its screen unstyled, and no stylesheet link is added at run time.
    cssCodeSplit: false,
  },
});
