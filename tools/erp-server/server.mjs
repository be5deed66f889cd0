#!/usr/bin/env node
// ERP test server for the kiosk: node tools/erp-server/server.mjs --port 0 --token T
// Prints one JSON line {"listening":"http://127.0.0.1:PORT"} once it accepts requests.
import { parseArgs } from "node:util";
import { ErpTestServer, defaultConfig } from "./lib/app.mjs";

const USAGE = `usage: server.mjs [--port N] [--base-path /PREFIX] [--token T]... [--allow-origin O]... [--unknown-order N]...
  [--fail-next COUNT:STATUS[:ROUTE]] [--drop-next COUNT[:ROUTE]] [--drop-after-next COUNT[:ROUTE]]
  [--random-failures RATE] [--seed S] [--delay-ms D] [--accept-limit K] [--conflict-next N]
  [--note-override PHOTOKEY=NOTE] [--hang-next COUNT[:ROUTE]] [--redirect-next COUNT[:ROUTE]]
  [--endless-body-next COUNT[:ROUTE]] [--html-next COUNT[:ROUTE]]`;

// Command-line flags of the switches that answer what an ERP never would.
const MISBEHAVIOUR_FLAGS = {
  "hang-next": "hangNext",
  "redirect-next": "redirectNext",
  "endless-body-next": "endlessBodyNext",
  "html-next": "htmlNext",
};

function fatal(message) {
  process.stderr.write(`erp-server: ${message}\n${USAGE}\n`);
  process.exit(2);
}

function integer(text, flag) {
  if (!/^\d+$/.test(text)) fatal(`${flag} needs a non-negative integer, got "${text}"`);
  return Number(text);
}

// Turns the command line into start-up settings (see defaultConfig).
export function configFromArgs(args) {
  const { values } = parseArgs({
    args,
    strict: true,
    options: {
      port: { type: "string", default: "0" },
      "base-path": { type: "string", default: "" },
      token: { type: "string", multiple: true, default: [] },
      "allow-origin": { type: "string", multiple: true },
      "unknown-order": { type: "string", multiple: true, default: [] },
      "fail-next": { type: "string" },
      "drop-next": { type: "string" },
      "drop-after-next": { type: "string" },
      "random-failures": { type: "string" },
      seed: { type: "string", default: "1" },
      "delay-ms": { type: "string" },
      "accept-limit": { type: "string" },
      "conflict-next": { type: "string" },
      "note-override": { type: "string", multiple: true, default: [] },
      ...Object.fromEntries(
        Object.keys(MISBEHAVIOUR_FLAGS).map((flag) => [flag, { type: "string" }]),
      ),
      help: { type: "boolean", default: false },
    },
  });
  if (values.help) {
    process.stdout.write(`${USAGE}\n`);
    process.exit(0);
  }
  const faults = {};
  if (values["fail-next"]) {
    const [count, status, route] = values["fail-next"].split(":");
    faults.failNext = {
      count: integer(count, "--fail-next"),
      status: integer(status ?? "", "--fail-next"),
      route,
    };
  }
  for (const flag of ["drop-next", "drop-after-next"]) {
    if (values[flag]) {
      const [count, route] = values[flag].split(":");
      faults.dropNext = {
        count: integer(count, `--${flag}`),
        route,
        afterHandling: flag === "drop-after-next",
      };
    }
  }
  for (const [flag, member] of Object.entries(MISBEHAVIOUR_FLAGS)) {
    if (!values[flag]) continue;
    const [count, route] = values[flag].split(":");
    faults[member] = { count: integer(count, `--${flag}`), route };
  }
  if (values["random-failures"]) {
    faults.random = {
      rate: Number(values["random-failures"]),
      seed: integer(values.seed, "--seed"),
    };
  }
  if (values["delay-ms"]) faults.delayMs = integer(values["delay-ms"], "--delay-ms");
  if (values["accept-limit"])
    faults.acceptLimit = integer(values["accept-limit"], "--accept-limit");
  if (values["conflict-next"])
    faults.conflictNext = integer(values["conflict-next"], "--conflict-next");
  if (values["note-override"].length > 1) fatal("--note-override may be given once");
  if (values["note-override"].length === 1) {
    const text = values["note-override"][0];
    const split = text.indexOf("=");
    if (split <= 0) fatal(`--note-override needs PHOTOKEY=NOTE, got "${text}"`);
    faults.noteOverride = { photoKey: text.slice(0, split), note: text.slice(split + 1) };
  }
  return {
    port: integer(values.port, "--port"),
    config: {
      ...defaultConfig(),
      basePath: values["base-path"],
      tokens: values.token,
      allowedOrigins: values["allow-origin"] ?? defaultConfig().allowedOrigins,
      unknownOrders: values["unknown-order"],
      faults,
    },
  };
}

async function main() {
  let settings;
  try {
    settings = configFromArgs(process.argv.slice(2));
  } catch (error) {
    fatal(error.message);
  }
  let server;
  try {
    server = new ErpTestServer(settings.config);
  } catch (error) {
    fatal(`${error.message}${error.details?.field ? ` (${error.details.field})` : ""}`);
  }
  if (settings.config.tokens.length === 0) {
    process.stderr.write(
      "erp-server: no --token given; every API request answers 401 until tokens are set\n",
    );
  }
  const url = await server.listen(settings.port);
  process.stdout.write(`${JSON.stringify({ listening: url })}\n`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}

main();
