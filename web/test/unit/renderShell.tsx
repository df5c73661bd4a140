// The whole interface as the page starts it, for tests that go through the shell.
import { render } from "@testing-library/react";
import { Shell } from "../../src/shell/Shell";
import { ThemeProvider } from "../../src/theme/ThemeProvider";
import { ToastProvider } from "../../src/toast/ToastProvider";

export function renderShell() {
  return render(
    <ThemeProvider>
      <ToastProvider>
        <Shell />
      </ToastProvider>
    </ThemeProvider>,
  );
}
