// The real GTK folder dialog (not automation's answer): it opens beside the last order's folder,
// where the next order's folder most likely is, and speaks Chinese whatever the machine's locale.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { poll, withScenario } from "../lib/kiosk.mjs";

const run = promisify(execFile);
const DIALOG_TITLE = "选择本订单的高清 JPG 文件夹";

test(
  "the folder dialog opens beside the last order's folder, in Chinese",
  { timeout: 180000 },
  async () => {
    await withScenario(
      "folder-dialog",
      { limitMs: 150000 },
      async (scenario) => {
        const orders = join(scenario.root, "NAS", "订单");
        await mkdir(join(orders, "KV-E2E-LAST"), { recursive: true });
        // An English machine: GTK's texts must not follow it.
        const app = await scenario.launch({
          env: {
            KAVRI_AUTOMATION_OPEN_DIALOG: undefined,
            LANG: "C.UTF-8",
            LANGUAGE: "en_US:en",
          },
        });
        // As a finished preparation leaves it.
        await app.execute(
          "localStorage.setItem('kavri-select.last-photo-folder', arguments[0]);",
          [join(orders, "KV-E2E-LAST")],
        );
        await app.click("选择照片文件夹");
        const env = scenario.env();
        const dialog = await poll(async () => {
          const { stdout } = await run(
            "xdotool",
            ["search", "--name", DIALOG_TITLE],
            {
              env,
            },
          ).catch(() => ({ stdout: "" }));
          return stdout.trim().split("\n")[0] || false;
        }, "the folder dialog");
        // Drawn, with the folder's contents listed.
        await poll(async () => {
          const { stdout } = await run("xwininfo", ["-id", dialog], { env });
          return stdout.includes("IsViewable");
        }, "the dialog on screen");
        await app.screenshot("folder-dialog");

        // Accepting with nothing selected answers the folder the dialog is in.
        await run("xdotool", ["windowactivate", "--sync", dialog], { env });
        await run("xdotool", ["key", "alt+o"], { env });
        await poll(
          async () => (await app.textOf(".folder-path")) === orders,
          "the folder beside the last order's",
        );
      },
    );
  },
);
