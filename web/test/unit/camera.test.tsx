import { fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionClaims } from "../../src/api/types";
import { scriptWorld } from "../../src/fake/world";
import { cameraBrands, cameraSetupSteps, protocolLabel, type CameraModel } from "../../src/screens/camera/rules";
import { fire, renderShell, tick } from "./harness";
import { fake } from "./setup";

const model = (model_key: string, make: string, selected_protocol = "ftps", label = model_key): CameraModel => ({
  model_key,
  label,
  make,
  selected_protocol,
  needs_accessory: false,
});

describe("camera rules", () => {
  it("lists known makes in their own order, then the rest alphabetically; a blank make is no brand", () => {
    const models = [model("a", "Sony"), model("b", "Canon"), model("c", "Zeiss"), model("d", "Hasselblad"), model("e", " ")];
    expect(cameraBrands(models)).toEqual(["Canon", "Sony", "Hasselblad", "Zeiss"]);
  });

  it.each([
    ["FUJIFILM", "ftps", 6, "Open [FTP Server Setting] → [Server Type] and choose FTPS"],
    ["Panasonic", "ftps", 4, "Join the camera (or its FTP transmitter/grip)"],
    ["Panasonic", "sftp", 3, "In the camera's FTP/network menu, choose SFTP and enter the host and port (2222)"],
    ["Sony", "ftps", 6, "Enable [Passive Mode]"],
    ["Sony", "sftp", 5, "Set [Secure Protocol] to SFTP."],
    ["Nikon Z", "sftp", 7, "[SFTP], enter the [Server address] (host) and [Port] (2222) below."],
    ["Canon", "ftps", 7, "Enter the [Address] (host) and [Port number] (2222) shown below."],
  ])("gives %s over %s %d steps", (make, protocol, count, contains) => {
    const steps = cameraSetupSteps(make, protocol, 2222);
    expect(steps.length).toBe(count);
    expect(steps.some((s) => s.includes(contains))).toBe(true);
  });

  it.each([
    ["ftps", "FTPS"],
    ["sftp", "SFTP"],
    ["auto", "Auto"],
    ["c2c", "Cloud"],
    ["usb", "Unsupported"],
    ["constructor", "Unsupported"],
  ])("labels the protocol %s as %s", (protocol, label) => {
    expect(protocolLabel(protocol)).toBe(label);
  });
});

describe("Camera Connect", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  async function openCamera(
    claims: SessionClaims = { role: "photographer", user_id: "u-1" },
    albums: Record<string, { id: number; name: string }[]> = {},
  ) {
    scriptWorld(fake, { signedIn: true, claims });
    fake.reply("camera_access", { enabled: true });
    fake.reply("camera_models", {
      models: [model("z6", "Nikon", "ftps", "Z6III"), model("z8", "Nikon", "ftps", "Z8"), model("r5", "Canon", "c2c", "EOS R5")],
    });
    fake.handle("albums_list", (args) => ({ items: albums[String(args.eventId)] ?? [] }));
    fake.reply("camera_session_status", { received_count: 0, bytes_received: 0 });
    renderShell();
    await tick();
    await tick();
    await fire(() => fireEvent.click(screen.getByRole("button", { name: "Camera Connect" })));
    await tick();
  }
  const click = (name: string | RegExp) => fire(() => fireEvent.click(screen.getByRole("button", { name })));
  const cameraCalls = () => fake.calls.filter((c) => c.cmd.startsWith("camera_"));

  it("shows the photographer notice to an account that is neither photographer nor crew, and calls nothing", async () => {
    await openCamera({ role: "uploader", user_id: "u-9" });
    expect(screen.getByText("Camera Connect is a photographer feature")).toBeTruthy();
    expect(cameraCalls()).toEqual([]);
  });

  it("keeps one live session when a second model is picked before the first start answers", async () => {
    let made = 0;
    fake.handle("camera_session_create", async () => {
      const n = ++made;
      // The first start answers late, after the second.
      await new Promise((resolve) => setTimeout(resolve, n === 1 ? 500 : 10));
      return { session_id: `cs-${n}`, host: "ftp.test", port: 990, username: `u${n}`, password: `pw${n}`, protocol: "ftps" };
    });
    fake.reply("camera_session_revoke", null);
    await openCamera();
    await click(/Nikon/);
    await click(/Z6III/);
    await click(/Z8/);
    await tick(600);
    expect(made).toBe(2);
    expect(fake.callsOf("camera_session_revoke")).toEqual([{ eventId: "ev-1", sessionId: "cs-1" }]);
    expect(screen.getByText("u2")).toBeTruthy();
    expect(screen.queryByText("u1")).toBeNull();
  });

  it("starts the session again for a chosen collection, and a new target event starts over without one", async () => {
    fake.reply("camera_session_create", { session_id: "cs-1", host: "ftp.test", port: 990, username: "u", password: "p", protocol: "ftps" });
    fake.reply("camera_session_revoke", null);
    await openCamera(undefined, { "ev-1": [{ id: 7, name: "Ceremony" }] });
    await click(/Nikon/);
    await click(/Z6III/);
    await tick();
    const collection = () => screen.getByRole<HTMLSelectElement>("combobox", { name: "Collection" });
    const options = () => [...collection().options].map((o) => o.text);
    expect(options()).toEqual(["Whole event", "Ceremony"]);
    await fire(() => fireEvent.change(collection(), { target: { value: "7" } }));
    await tick();
    expect(fake.callsOf("camera_session_create").map((c) => [c.eventId, c.targetAlbumId])).toEqual([
      ["ev-1", null],
      ["ev-1", 7],
    ]);

    await fire(() => fireEvent.change(screen.getByRole("combobox", { name: "Target event" }), { target: { value: "ev-2" } }));
    await tick();
    expect(collection().value).toBe("");
    expect(options()).toEqual(["Whole event"]);
    // The camera body is picked again for the new event.
    expect(fake.callsOf("camera_session_create")).toHaveLength(2);
  });

  it("copies a credential, and saves the root certificate into the folder the dialog gives", async () => {
    const clipboard: string[] = [];
    vi.stubGlobal("navigator", { clipboard: { writeText: (t: string) => Promise.resolve(void clipboard.push(t)) } });
    fake.reply("camera_session_create", { session_id: "cs-1", host: "ftp.test", port: 990, username: "u", password: "p", protocol: "ftps" });
    fake.reply("plugin:dialog|open", "/home/ana/card");
    fake.reply("camera_root_cert_save", { saved_path: "/home/ana/card/fennick-root-ca.crt", bytes: 120 });
    await openCamera();
    await click(/Nikon/);
    await click(/Z6III/);
    await tick();
    await click("Copy Password");
    expect(clipboard).toEqual(["p"]);
    expect(screen.getByText("Password copied.")).toBeTruthy();
    await click("Advanced");
    await click(/Download root certificate/);
    await tick();
    expect(fake.callsOf("camera_root_cert_save")).toEqual([{ destDir: "/home/ana/card" }]);
    expect(screen.getByText("Root certificate saved to /home/ana/card/fennick-root-ca.crt")).toBeTruthy();
  });
});
