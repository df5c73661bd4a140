// Drags files out of the window through the host; its progress messages are not read.
import { Channel, invoke } from "../native";

export async function startFileDrag(paths: string[], icon: string): Promise<void> {
  const onEvent = new Channel<unknown>();
  try {
    await invoke("plugin:drag|start_drag", { item: paths, image: icon, options: { mode: "copy" }, onEvent });
  } finally {
    onEvent.close();
  }
}
