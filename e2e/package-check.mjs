// The package test's look at the installed application (run by scripts/package-test): starts
// WebKitWebDriver through ENTER (a command that runs its arguments inside the clean root as the
// kiosk user, on a private Xvfb screen), opens /usr/bin/kavri-select, waits for the setup screen
// and checks that its Chinese title is drawn with real glyphs.
//
//   node e2e/package-check.mjs ENTER
import assert from "node:assert/strict";
import { CJK_FAMILY, chineseGlyphFacts } from "./lib/fonts.mjs";
import { Driver, PAGE_LIVE, poll } from "./lib/webdriver.mjs";

const [enter] = process.argv.slice(2);
if (!enter) {
  console.error("usage: node e2e/package-check.mjs ENTER");
  process.exit(2);
}

const driver = await Driver.start(process.env, {
  command: [enter, "/usr/local/lib/kavri-test/with-xvfb", "WebKitWebDriver"],
});
try {
  const session = await driver.newSession("/usr/bin/kavri-select");
  // The live setup screen: index.html draws it before the script runs, so the text alone would
  // not show that the script loaded.
  await poll(
    async () =>
      (await session.execute(PAGE_LIVE)) &&
      session.execute("return document.body.innerText.includes('卡维店内选片系统');"),
    "the setup screen",
    60000,
  );
  console.log("package-check: the setup screen is up");
  const facts = await chineseGlyphFacts(session);
  assert.equal(facts.cjkFamilyReady, true, `document.fonts.check for ${CJK_FAMILY}`);
  assert.equal(facts.drawnAsBoxes, false, "the title is drawn as fallback boxes");
  console.log(
    `package-check: the title "${facts.text}" is drawn with real glyphs ` +
      `(${facts.width.toFixed(0)} px wide; as boxes ${facts.boxWidth.toFixed(0)} px)`,
  );
  await session.close().catch(() => undefined);
} finally {
  await driver.stop();
}
// Helpers inside the root (the private X server, its D-Bus) may still hold the driver's output
// open for a moment; the check is done.
process.exit(0);
