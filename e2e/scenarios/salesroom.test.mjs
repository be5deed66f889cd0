// The customer view as a sales room, in the real window: no frame lighter than the background
// at start-up, key hints that are buttons, a swipe, a held key that stops when it is released,
// the end card, and the customer's comparison hiding the focused photo.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Key, poll, withScenario } from "../lib/kiosk.mjs";
import {
  currentPhotoName,
  holdKey,
  onlySession,
  photoPosition as position,
  prepareSelection,
  waitForCurrent,
  waitForLock,
  waitForPhoto,
  waitForStoredEvents,
} from "../lib/flows.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";
import { startProbe } from "../lib/startProbe.mjs";

const PHOTO_COUNT = 10;

test("the sales room in the real window", { timeout: 300000 }, async () => {
  await withScenario("salesroom", { limitMs: 240000 }, async (scenario) => {
    await writeOrderFolder(scenario.photoDir, {
      count: PHOTO_COUNT,
      width: 1600,
      height: 1200,
    });

    // From the window's first map to the setup screen, no frame lighter than the background.
    const probe = startProbe(scenario.env());
    const app = await scenario.launch();
    const frames = await probe.stop();
    assert.ok(
      frames.found && frames.samples > 0,
      `the window was watched: ${JSON.stringify(frames)}`,
    );
    assert.equal(
      frames.lighter,
      0,
      `lighter frames at start-up: ${JSON.stringify(frames)}`,
    );

    await prepareSelection(app, {
      orderNumber: "KV-E2E-ROOM",
      packageCount: "6",
      photoCount: PHOTO_COUNT,
    });
    await waitForLock(app, true);
    assert.match(
      await app.textOf(".viewer-header"),
      /已选 10 \/ 套餐 6\s*超出 4 张/,
    );
    await app.screenshot("viewer");

    // A click on the "→" hint steps forward; a swipe to the right on the stage steps back.
    await app.click("→");
    await waitForCurrent(app, "IMG_0002.jpg");
    await app.session.drag(
      await app.session.find('[data-testid="viewer-stage"]'),
      320,
      0,
    );
    await waitForCurrent(app, "IMG_0001.jpg");

    // A held → released after 1 s moves at most one photo after the release.
    const held = await holdKey(app, "Right", 1000);
    assert.ok(
      held.atRelease > 1,
      `the held key moved: ${JSON.stringify(held)}`,
    );
    assert.ok(
      held.after - held.atRelease <= 1,
      `photos after the release: ${JSON.stringify(held)}`,
    );

    // A hold that ran to the end leaves the end card up (a held key never takes it away): ← closes
    // it, on the last photo.
    const endCardShown = () =>
      app.execute("return !!document.querySelector('.viewer-end-card');");
    if (await endCardShown()) {
      await app.press(Key.ArrowLeft);
      await poll(async () => !(await endCardShown()), "the end card to close");
    }

    // → on the last photo shows the end card; ← leaves it. Each → is pressed as soon as the
    // position moves, while its photo is still being drawn: the press waits for it, never lost.
    while ((await position(app)) < PHOTO_COUNT) {
      const before = await position(app);
      await app.press(Key.ArrowRight);
      await poll(
        async () => (await position(app)) === before + 1,
        "the next photo",
      );
    }
    await app.press(Key.ArrowRight);
    await app.waitForText(
      `已看完全部 ${PHOTO_COUNT} 张 · 保留 ${PHOTO_COUNT} 张`,
    );
    await app.screenshot("end-card");
    await app.press(Key.ArrowLeft);
    await poll(async () => !(await endCardShown()), "the end card to close");

    // Compare, then Delete: the focused (left) photo is hidden and the store holds the event.
    await app.press(Key.ArrowLeft);
    await waitForCurrent(app, `IMG_000${PHOTO_COUNT - 1}.jpg`);
    await app.press("c");
    await app.waitFor(".customer-compare");
    await poll(
      () =>
        app.execute(
          "return document.querySelectorAll('.customer-compare .compare-pane[data-shown]').length === 2;",
        ),
      "both compared photos",
    );
    await app.screenshot("compare");
    await app.press(Key.Delete);
    const { id: sessionId } = await onlySession(scenario);
    const [event] = await waitForStoredEvents(scenario, sessionId, 1);
    assert.equal(event.type, "photo_hidden");
    const snapshot = await scenario.cli("load_session_snapshot", { sessionId });
    const hidden = snapshot.photos.find(
      (photo) => photo.photoKey === event.photoKey,
    );
    assert.equal(hidden.displayName, `IMG_000${PHOTO_COUNT - 1}.jpg`);
    assert.equal(hidden.state, "hidden");
    await app.press("c");
    await waitForPhoto(app);
    assert.equal(await currentPhotoName(app), `IMG_00${PHOTO_COUNT}.jpg`);
  });
});
