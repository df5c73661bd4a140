// Lint rules of the interface: TypeScript's recommended set with type information, the
// rules of hooks, and the house rule (lint/ranks.js): imports point down the folders' ranks.
import js from "@eslint/js";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import house from "./lint/ranks.js";

export default tseslint.config(
  { ignores: ["dist", ".fake", ".shots", "node_modules"] },
  {
    files: ["**/*.{ts,tsx,js}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommendedTypeChecked],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: { allowDefaultProject: ["eslint.config.js"] },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    plugins: { "react-hooks": reactHooks, house },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "house/ranks": "error",
      "@typescript-eslint/only-throw-error": "off",
      "no-eval": "error",
      "no-implied-eval": "error",
      "no-new-func": "error",
    },
  },
  {
    // The lint rule's own code is plain JavaScript outside the type-checked project.
    files: ["lint/**"],
    extends: [tseslint.configs.disableTypeChecked],
  },
  {
    // Tests flush React with `act(async () => {})`, reject with the host's plain failure
    // texts, and match with Vitest's untyped asymmetric matchers.
    files: ["test/**"],
    rules: {
      "@typescript-eslint/require-await": "off",
      "@typescript-eslint/no-floating-promises": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      "@typescript-eslint/no-unsafe-assignment": "off",
    },
  },
);
