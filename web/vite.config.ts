// Production build of the interface: one script, one stylesheet, no inline code, so the
// window's content security policy (script-src 'self') admits everything the page needs.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Inlined assets would become data: URLs inside the script or stylesheet; keep files separate.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
});
