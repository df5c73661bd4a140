// The QR encoder and its view, as the screens import them.
export { QR_TOO_LONG, QrSymbol } from "./QrSymbol";
export { QR_LABEL, QR_QUIET_ZONE, QR_UNAVAILABLE, QrCodeView, qrModules, qrPath } from "./QrCodeView";
export type { QrCodeViewProps } from "./QrCodeView";
