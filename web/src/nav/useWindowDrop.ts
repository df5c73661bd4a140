// Files dropped on the window, for the screens that take them: true while a drag of files is
// over the window, and the handler of the latest redraw called with the dropped paths.
import { useEffect, useRef, useState } from "react";
import { onDragDrop, type UnlistenFn } from "../native";

export function useWindowDrop(onPaths: (paths: string[]) => void): boolean {
  const [over, setOver] = useState(false);
  const handler = useRef(onPaths);
  useEffect(() => {
    handler.current = onPaths;
  });

  useEffect(() => {
    let gone = false;
    let stop: UnlistenFn | undefined;
    onDragDrop((e) => {
      if (e.type === "enter" || e.type === "over") return setOver(true);
      setOver(false);
      if (e.type === "drop" && e.paths && e.paths.length > 0) handler.current(e.paths);
    }).then(
      (unlisten) => {
        if (gone) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, []);

  return over;
}
