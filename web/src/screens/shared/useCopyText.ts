// Copying a value for the user: a toast says it was copied, or that the copy was refused.
import { useCallback } from "react";
import { copyToClipboard } from "../../api/dom";
import { useToast, type ToastKind } from "../../toast/ToastProvider";

/** Answers a copy function; `label` names the value in the toast ("Join code copied."). */
export function useCopyText(kind: Exclude<ToastKind, "error"> = "success") {
  const { notify } = useToast();
  return useCallback(
    async (text: string, label: string) => {
      if (await copyToClipboard(text)) notify(kind, `${label} copied.`);
      else notify("error", "Copy failed.");
    },
    [kind, notify],
  );
}
