// The same object for as long as its fields hold the same values. Readers of a context redraw
// whenever its value is a new object, so a value rebuilt at every render must be held steady.
import { useState } from "react";

const sameFields = (a: object, b: object) => {
  const keys = Object.keys(a) as (keyof typeof a)[];
  return keys.length === Object.keys(b).length && keys.every((k) => Object.is(a[k], b[k]));
};

export function useShallowStable<T extends object>(value: T): T {
  const [held, setHeld] = useState(value);
  if (held === value || sameFields(held, value)) return held;
  // Adjusted while rendering: this render already hands out the new value.
  setHeld(value);
  return value;
}
