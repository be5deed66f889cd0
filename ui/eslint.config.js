// The page's lint: React's hook rules (including the compiler's checks of
// render purity), over TypeScript parsed by Babel, since the TypeScript
// compiler in use has no JavaScript API for a type-aware parser; and the
// page's boundaries between its folders.
import babelParser from "@babel/eslint-parser";
import reactHooks from "eslint-plugin-react-hooks";

// Test code, which may fake the host and reach the in-memory store and the ERP test server.
const TEST_CODE = ["src/**/*.test.{ts,tsx}", "src/test/**", "src/erp/testing/**"];

/** A relative import that leaves `src/<folder>` (from a file `depth` folders below it) for
 * anything but the folders `allowed`. */
const leavingFor = (depth, allowed) => `^(\\.\\./){${depth + 1}}(?!(${allowed.join("|")})(/|$))`;

/** The folders of src/ whose files may not import the folders `forbidden`. */
const screenApart = (folder, forbidden) => ({
  files: [`src/${folder}/**`],
  rules: {
    "no-restricted-imports": [
      "error",
      {
        patterns: [
          {
            regex: `^(\\.\\./)+(${forbidden.join("|")})(/|$)`,
            message: "The screens meet in app/ only; move what both need to a shared folder.",
          },
        ],
      },
    ],
  },
});

/** The ERP synchronisation reaches the backend through bridge/ and knows no screen. */
const erpImports = (files, depth, allowed, ignores = []) => ({
  files,
  ignores,
  rules: {
    "no-restricted-imports": [
      "error",
      {
        patterns: [
          {
            regex: leavingFor(depth, allowed),
            message: "erp/ imports only bridge/ (its tests also test/ and the ERP test server).",
          },
        ],
      },
    ],
  },
});

const HOST_ACCESS = {
  selector: "MemberExpression[property.name='kavriHost'], Property[key.name='kavriHost']",
  message: "Only bridge/ touches window.kavriHost.",
};
const KEY_LISTENER = {
  selector:
    "CallExpression[callee.property.name=/^(add|remove)EventListener$/][arguments.0.value=/^key/], AssignmentExpression[left.property.name=/^onkey/]",
  message:
    "Key listeners go through the shortcut model (shortcuts/: useShortcutKeys, useKeyMoves).",
};

export default [
  { ignores: ["dist/", "node_modules/"] },
  {
    files: ["**/*.{ts,tsx,js,mjs}"],
    languageOptions: {
      parser: babelParser,
      parserOptions: {
        requireConfigFile: false,
        babelOptions: {
          babelrc: false,
          configFile: false,
          presets: [
            ["@babel/preset-typescript", { isTSX: true, allExtensions: true }],
            ["@babel/preset-react", { runtime: "automatic" }],
          ],
        },
      },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-hooks/exhaustive-deps": "error",
    },
  },
  screenApart("setup", ["viewer", "workbench"]),
  screenApart("viewer", ["setup", "workbench"]),
  screenApart("workbench", ["setup", "viewer"]),
  erpImports(["src/erp/*"], 0, ["bridge"], TEST_CODE),
  erpImports(["src/erp/*/**"], 1, ["bridge"], TEST_CODE),
  erpImports(["src/erp/*.test.{ts,tsx}"], 0, ["bridge", "test", "\\.\\./\\.\\./tools"]),
  erpImports(["src/erp/testing/**"], 1, ["bridge", "test", "\\.\\./tools"]),
  {
    files: ["src/**"],
    ignores: [...TEST_CODE, "src/bridge/**", "src/shortcuts/**"],
    rules: { "no-restricted-syntax": ["error", HOST_ACCESS, KEY_LISTENER] },
  },
  {
    files: ["src/bridge/**"],
    ignores: TEST_CODE,
    rules: { "no-restricted-syntax": ["error", KEY_LISTENER] },
  },
  {
    files: ["src/shortcuts/**"],
    ignores: TEST_CODE,
    rules: { "no-restricted-syntax": ["error", HOST_ACCESS] },
  },
];
