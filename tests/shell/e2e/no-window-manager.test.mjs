// The customer lock on an X server without a window manager (scripts/with-xvfb --no-wm): keeping
// the window above cannot work there, so entering the lock must fail instead of claiming success.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Driver } from "./webdriver.mjs";

test("without a window manager the lock fails with KIOSK_ERROR", async () => {
  const root = mkdtempSync(join(tmpdir(), "kavri-shell-nowm-"));
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
  };
  const driver = await Driver.start(env);
  try {
    const session = await driver.newSession(process.env.KAVRI_APP);
    const answer = await session.invoke("enter_customer_lock", {});
    assert.equal(answer.failure?.code, "KIOSK_ERROR");
    assert.match(answer.failure.message, /^customer lock operation failed: no window manager/);
    // Leaving needs no window manager and restores the decorations removed by the first step.
    assert.deepEqual(await session.invoke("leave_customer_lock", {}), { value: null });
    await session.close();
  } finally {
    await driver.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
