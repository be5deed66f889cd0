// The setup screen's Chinese is drawn with real glyphs of the installed Chinese font, not with
// the fallback box, under the web process's own short font configuration, which its sandbox
// shows it; and the check that says so does see boxes where no Chinese font is found.
import assert from "node:assert/strict";
import { join } from "node:path";
import { test } from "node:test";
import {
  assertWebFontConfigSeen,
  CJK_FAMILY,
  chineseGlyphFacts,
  hideChineseFonts,
} from "../lib/fonts.mjs";
import { poll, webProcessOf, withScenario } from "../lib/kiosk.mjs";

const TITLE = "卡维店内选片系统";

test("the setup title is drawn with the Chinese font's glyphs", { timeout: 120000 }, async () => {
  await withScenario("fonts", { limitMs: 60000 }, async (scenario) => {
    const app = await scenario.launch();
    await app.screenshot("setup");
    const facts = await chineseGlyphFacts(app.session);
    assert.equal(facts.text, TITLE);
    assert.match(facts.fontFamily, new RegExp(`"${CJK_FAMILY}"`));
    assert.equal(facts.cjkFamilyReady, true, `document.fonts.check for ${CJK_FAMILY}`);
    assert.equal(
      facts.drawnAsBoxes,
      false,
      `the title is drawn as fallback boxes (width ${facts.width}, boxes ${facts.boxWidth})`,
    );
    // Unseen in the sandbox, the configuration would be replaced by fontconfig's bare default
    // without a word: the glyphs above would still be drawn, the start-up cost back.
    const appPid = await app.pid();
    const web = await poll(() => webProcessOf(appPid), "the web process");
    await assertWebFontConfigSeen(web, scenario.dataDir);
  });
});

test("without a Chinese font the same check sees fallback boxes", { timeout: 120000 }, async () => {
  await withScenario("fonts-missing", { limitMs: 60000 }, async (scenario) => {
    await hideChineseFonts(join(scenario.root, "config"));
    const app = await scenario.launch();
    await app.screenshot("setup-without-chinese-font");
    const facts = await chineseGlyphFacts(app.session);
    assert.equal(facts.text, TITLE);
    assert.equal(facts.drawnAsBoxes, true, "the title should be boxes without a Chinese font");
  });
});
