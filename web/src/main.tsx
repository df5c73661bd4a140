// Entry of the interface: the appearance provider, the toast provider, then the shell. The
// screens behind sign-in are scripts of their own, fetched once the first screen is on the
// screen, so they cost the first paint nothing and a click later finds them ready.
import { StrictMode, useEffect } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { Shell } from "./shell/Shell";
import { preloadScreens } from "./shell/screenTable";
import { ThemeProvider } from "./theme/ThemeProvider";
import { ToastProvider } from "./toast/ToastProvider";

// Runs once the first screen is committed: a frame callback runs just before the next paint, and
// a task queued from it runs after that paint.
function PreloadAfterFirstPaint() {
  useEffect(() => {
    requestAnimationFrame(() => setTimeout(() => void preloadScreens(), 0));
  }, []);
  return null;
}

const root = document.getElementById("root");
if (!root) throw new Error("index.html has no element #root");

createRoot(root).render(
  <StrictMode>
    <ThemeProvider>
      <ToastProvider>
        <Shell />
        <PreloadAfterFirstPaint />
      </ToastProvider>
    </ThemeProvider>
  </StrictMode>,
);
