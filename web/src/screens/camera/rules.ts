// Camera Connect's rules, free of React: which bodies transfer on their own, the brand list and
import type { CameraModel } from "../../api/answers";
export type { CameraModel };
// search, the protocol shown, and the set-up steps for each make.

export type ProtocolChoice = "auto" | "ftps" | "sftp";

export const KNOWN_CAMERA_MAKES = ["canon", "nikon", "sony", "fujifilm", "panasonic", "om system", "olympus", "leica"];

/** Only a body that speaks FTPS or SFTP itself gets a session. */
export const isWifiCapable = (model: CameraModel) => model.selected_protocol === "ftps" || model.selected_protocol === "sftp";

const PROTOCOL_LABELS: Record<string, string> = { ftps: "FTPS", sftp: "SFTP", auto: "Auto", c2c: "Cloud" };
export const protocolLabel = (protocol: string) => (Object.hasOwn(PROTOCOL_LABELS, protocol) ? PROTOCOL_LABELS[protocol] : "Unsupported");

const compareText = (a: string, b: string) => a.localeCompare(b, undefined, { sensitivity: "base" });

/** The distinct makes as written, known makes first in their own order, the rest alphabetically. */
export function cameraBrands(models: readonly CameraModel[]): string[] {
  const brands = [...new Set(models.map((m) => (m.make ?? "").trim()).filter(Boolean))];
  const place = (brand: string) => KNOWN_CAMERA_MAKES.indexOf(brand.toLowerCase());
  return brands.sort((a, b) => {
    const pa = place(a);
    const pb = place(b);
    if (pa >= 0 && pb >= 0) return pa - pb;
    if (pa >= 0 || pb >= 0) return pa >= 0 ? -1 : 1;
    return compareText(a, b);
  });
}

const sameMake = (model: CameraModel, brand: string) => (model.make ?? "").trim().toLowerCase() === brand.toLowerCase();

export const brandModelCount = (models: readonly CameraModel[], brand: string) => models.filter((m) => sameMake(m, brand)).length;

export const brandModels = (models: readonly CameraModel[], brand: string) =>
  models.filter((m) => sameMake(m, brand)).sort((a, b) => compareText(a.label, b.label));

/** Models whose label or make contains the search text, in the service's order. */
export function searchModels(models: readonly CameraModel[], text: string): CameraModel[] {
  const needle = text.trim().toLowerCase();
  return models.filter((m) => m.label.toLowerCase().includes(needle) || (m.make ?? "").toLowerCase().includes(needle));
}

export function effectiveProtocol(choice: ProtocolChoice, sessionProtocol?: string, model?: CameraModel | null): string {
  if (choice !== "auto") return choice;
  return sessionProtocol ?? model?.selected_protocol ?? "auto";
}

type Step = string | { ftps: string | null; sftp: string | null };

const CANON: Step[] = [
  "On the camera, open [MENU] → the yellow wrench (Communication) tab.",
  "Select [Network settings] → [Connect] → set Wi-Fi to Enable, then join the same Wi-Fi network as this device.",
  "Choose [FTP transfer settings] → [Connection settings] and set the mode to {mode}.",
  "Enter the [Address] (host) and [Port number] ({port}) shown below.",
  {
    ftps: "Set [Passive mode] to Enable and [Target folder] to the root, then set [Login method] to Login authentication.",
    sftp: "Set [Login method] to Login authentication (SFTP uses password auth, no separate SSH key needed).",
  },
  "Enter the [Login name] (username) and [Password] shown below.",
  "Enable [Auto transfer] (or [Transfer with SET]) so each shot uploads on the shutter.",
];

const NIKON: Step[] = [
  "On the camera, open [MENU] → the network (globe) menu → [Connect to FTP server].",
  {
    ftps: "Choose [Network settings] → [Create profile] → [FTP], enter the [Server address] (host) and [Port] ({port}) below.",
    sftp: "Choose [Network settings] → [Create profile] → [SFTP], enter the [Server address] (host) and [Port] ({port}) below.",
  },
  {
    ftps: "Set [PASV mode] to On and [Anonymous login] to Off.",
    sftp: "Leave [SSH key authentication] Off — this session uses password login.",
  },
  "Under [Login], enter the [User ID] (username) and [Password] shown below.",
  "Join the camera to the same Wi-Fi network as this device, then connect the FTP profile.",
  "Set [Auto send] (or [Send folder]) to On so each frame uploads on the shutter.",
  "Confirm the connection shows [Connected] before shooting.",
];

const SONY: Step[] = [
  "On the camera, open [MENU] → [Network] → [FTP Transfer Func.] → [FTP Function] and set it On.",
  "Choose [Server Setting] → register a new server, then enter the [Host Name] (host) and [Port] ({port}) shown below.",
  {
    ftps: "Set [Secure Protocol] to On (FTPS) and, if prompted, set [Root Certificate Error] handling per the certificate below.",
    sftp: "Set [Secure Protocol] to SFTP.",
  },
  { ftps: "Enable [Passive Mode] under the server's advanced settings.", sftp: null },
  "Enter the [User Name] and [Password] shown below, then connect to the same Wi-Fi network as this device.",
  "Turn on [Auto Transfer] so each shot uploads on the shutter.",
];

const FUJI: Step[] = [
  "On the camera, open [MENU] → the network/comm (wrench) tab → [Connection Setting] → [Network Setting].",
  "Create a new [Access Point] and join the same Wi-Fi network as this device.",
  "Open [FTP Server Setting] → [Server Type] and choose {mode}, then enter the [Server Address] (host) and [Port No.] ({port}) below.",
  { ftps: "Set [PASV Mode] to On.", sftp: "Leave the SSH key fields empty — this session uses password login." },
  "Enter the [User Name] and [Password] shown below.",
  "Set [Auto Image Transfer] to On so each frame uploads on the shutter.",
];

const GENERIC: Step[] = [
  "Join the camera (or its FTP transmitter/grip) to the same Wi-Fi network as this device.",
  "In the camera's FTP/network menu, choose {mode} and enter the host and port ({port}) shown below.",
  {
    ftps: "Enable passive (PASV) mode and, for FTPS, load the root certificate below if the camera asks for it.",
    sftp: null,
  },
  "Enter the username and password shown below, then enable auto-transfer so each shot uploads on the shutter.",
];

const STEPS_BY_MAKE: [string, Step[]][] = [
  ["canon", CANON],
  ["nikon", NIKON],
  ["sony", SONY],
  ["fuji", FUJI],
];

/** The set-up steps for a make and the live session's protocol and port. */
export function cameraSetupSteps(make: string, protocol: string | undefined, port: number | string | undefined): string[] {
  const lower = (make ?? "").toLowerCase();
  const steps = STEPS_BY_MAKE.find(([key]) => lower.includes(key))?.[1] ?? GENERIC;
  const ftps = protocol === "ftps";
  const mode = ftps ? "FTPS" : "SFTP";
  return steps
    .map((step) => (typeof step === "string" ? step : ftps ? step.ftps : step.sftp))
    .filter((step): step is string => step !== null)
    .map((step) => step.replaceAll("{mode}", mode).replaceAll("{port}", String(port ?? "")));
}
