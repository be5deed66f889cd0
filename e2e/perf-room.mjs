// The sales room's figures on the real screen (not part of `make test`; run through
// `e2e/perf room`): the frames lighter than the page background from the window's first map to
// the setup screen (three starts), and the photos moved after a held arrow key's release (five
// holds of 1 s, alternately → and ←, on an order of large photos). Both stand against 0.
import { Scenario } from "./lib/kiosk.mjs";
import {
  holdKey,
  prepareSelection,
  waitForLock,
  waitForPhoto,
} from "./lib/flows.mjs";
import { writeOrderFolder } from "./lib/photos.mjs";
import { startProbe } from "./lib/startProbe.mjs";

const PHOTOS = Number(process.env.PERF_ROOM_PHOTOS ?? 40);
const STARTS = 3;
const HOLDS = 5;
const median = (values) =>
  [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const scenario = await Scenario.start("perf-room");
try {
  const lighter = [];
  for (let start = 0; start < STARTS; start += 1) {
    const probe = startProbe(scenario.env());
    await scenario.launch();
    lighter.push((await probe.stop()).lighter);
    if (start < STARTS - 1) await scenario.quit();
  }
  console.log(
    `start-up, frames lighter than the background: median ${median(lighter)}, max ${Math.max(...lighter)} ` +
      `(${lighter.join(", ")}; against 0)`,
  );

  await writeOrderFolder(scenario.photoDir, {
    count: PHOTOS,
    width: 6000,
    height: 4000,
  });
  const app = scenario.app;
  await prepareSelection(app, {
    orderNumber: "KV-PERF-ROOM",
    photoCount: PHOTOS,
  });
  await waitForLock(app, true);
  await waitForPhoto(app);
  const after = [];
  const moved = [];
  for (let hold = 0; hold < HOLDS; hold += 1) {
    const forward = hold % 2 === 0;
    const result = await holdKey(app, forward ? "Right" : "Left", 1000);
    after.push(Math.abs(result.after - result.atRelease));
    moved.push(result.atRelease);
  }
  console.log(
    `held arrow key for 1 s, photos moved after the release: median ${median(after)}, max ${Math.max(...after)} ` +
      `(${after.join(", ")}; against 0); photo at each release: ${moved.join(", ")}`,
  );
} finally {
  await scenario.dispose();
}
