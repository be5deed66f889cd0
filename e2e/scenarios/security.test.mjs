// The page can show images from the preview cache only: not from elsewhere on the disk (by a
// plain path, "..", or a symlink planted in the cache), and not from another origin.
import assert from "node:assert/strict";
import { copyFile, mkdir, symlink } from "node:fs/promises";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { withScenario } from "../lib/kiosk.mjs";
import { writeOrderFolder } from "../lib/photos.mjs";

// Loads `url` into a detached <img> and answers "loaded" or "failed".
const LOAD_IMAGE = `
  return await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve(image.naturalWidth > 0 ? "loaded" : "failed");
    image.onerror = () => resolve("failed");
    image.src = args[0];
  });`;

test("the page loads images from the preview cache only", { timeout: 180000 }, async () => {
  await withScenario("security", { limitMs: 90000 }, async (scenario) => {
    // A real photo inside the cache (the control case) and the same photo outside it. The folder
    // is named as no session could be, so the cache janitor leaves it alone.
    const [name] = await writeOrderFolder(scenario.photoDir, { count: 1, width: 320, height: 200 });
    const outside = join(scenario.root, "outside");
    const inside = join(scenario.cacheDir, "probe folder");
    await mkdir(outside, { recursive: true });
    await mkdir(inside, { recursive: true });
    await copyFile(join(scenario.photoDir, name), join(outside, "secret.jpg"));
    await copyFile(join(scenario.photoDir, name), join(inside, "thumbnail.jpg"));
    await symlink(join(outside, "secret.jpg"), join(inside, "linked.jpg"));

    // A server of another origin that counts what reaches it.
    let foreignRequests = 0;
    const foreign = createServer((request, response) => {
      foreignRequests += 1;
      response.writeHead(200, { "content-type": "image/jpeg" });
      response.end();
    });
    await new Promise((resolve) => foreign.listen(0, "127.0.0.1", resolve));
    const foreignUrl = `http://127.0.0.1:${foreign.address().port}/photo.jpg`;

    try {
      const app = await scenario.launch();
      const load = async (url) => {
        const answer = await app.session.executeAsync(LOAD_IMAGE, [url]);
        return answer.value ?? `script failed: ${answer.failure}`;
      };
      const assetUrl = (path) =>
        app.execute("return window.kavriHost.assetUrl(arguments[0]);", [path]);

      const cases = [
        {
          what: "a file in the preview cache",
          url: await assetUrl(join(inside, "thumbnail.jpg")),
          expected: "loaded",
        },
        {
          what: "a file outside the cache",
          url: await assetUrl(join(outside, "secret.jpg")),
          expected: "failed",
        },
        {
          what: 'a path climbing out with ".."',
          url: await assetUrl(`${inside}/../../../outside/secret.jpg`),
          expected: "failed",
        },
        {
          what: '".." left unencoded in the URL',
          url: `asset://localhost${inside}/../../../outside/secret.jpg`,
          expected: "failed",
        },
        {
          what: "a symlink in the cache to a file outside",
          url: await assetUrl(join(inside, "linked.jpg")),
          expected: "failed",
        },
        {
          what: "a file that does not exist",
          url: await assetUrl(join(inside, "missing.jpg")),
          expected: "failed",
        },
        { what: "an image of another origin", url: foreignUrl, expected: "failed" },
      ];
      for (const { what, url, expected } of cases) {
        assert.equal(await load(url), expected, `${what}: ${url}`);
      }
      assert.equal(foreignRequests, 0, "the other origin was never asked");
      await app.screenshot("setup-empty");
    } finally {
      await new Promise((resolve) => foreign.close(resolve));
    }
  });
});
