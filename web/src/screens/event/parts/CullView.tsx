// The "Review & cull" tab.
export { CullView } from "../../cull/CullView";
