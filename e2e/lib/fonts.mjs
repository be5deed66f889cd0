// Whether the window draws Chinese text with real glyphs. A machine without a Chinese font draws
// every such character as the font's fallback box, the same box it draws for U+FFFF (a
// non-character that no font covers). So the title's text and a string of as many U+FFFF are
// drawn by the page itself, in the title's own font, and their pixels compared: equal pixels
// mean the title is boxes.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";

export const CJK_FAMILY = "Noto Sans CJK SC";

/**
 * Facts about the element `css` (the setup title by default) as the window draws it: `text`,
 * its `fontFamily`, whether `document.fonts.check` answers true for the CJK family at the
 * title's weight and size, the painted `width` of its text and the `boxWidth` of a box string of
 * equal length, and `drawnAsBoxes`, true when the two draw the same pixels.
 */
export function chineseGlyphFacts(session, css = ".setup-title h1") {
  return session.execute(
    `const element = document.querySelector(arguments[0]);
     const text = element.textContent;
     const style = getComputedStyle(element);
     const font = [style.fontStyle, style.fontWeight, style.fontSize, style.fontFamily].join(" ");
     const boxes = "\\uFFFF".repeat([...text].length);
     const size = Math.ceil(parseFloat(style.fontSize));
     const draw = (content) => {
       const canvas = document.createElement("canvas");
       canvas.width = size * (content.length + 2);
       canvas.height = size * 2;
       const context = canvas.getContext("2d", { willReadFrequently: true });
       context.font = font;
       context.fillStyle = "#000";
       context.fillRect(0, 0, canvas.width, canvas.height);
       context.fillStyle = "#fff";
       context.textBaseline = "top";
       context.fillText(content, size / 2, size / 2);
       return {
         width: context.measureText(content).width,
         pixels: context.getImageData(0, 0, canvas.width, canvas.height).data,
       };
     };
     const title = draw(text);
     const box = draw(boxes);
     let samePixels = title.pixels.length === box.pixels.length;
     for (let i = 0; samePixels && i < title.pixels.length; i += 1) {
       samePixels = title.pixels[i] === box.pixels[i];
     }
     return {
       text,
       fontFamily: style.fontFamily,
       cjkFamilyReady: document.fonts.check(
         style.fontWeight + " " + style.fontSize + ' "${CJK_FAMILY}"', text),
       width: title.width,
       boxWidth: box.width,
       drawnAsBoxes: samePixels,
     };`,
    [css],
  );
}

/**
 * Hides every font that covers Simplified Chinese from an application whose XDG_CONFIG_HOME is
 * `configHome`, as on a machine without a Chinese font; the Latin fonts stay. A user
 * configuration is used because the web view's sandbox reads that one, and not a
 * FONTCONFIG_FILE elsewhere.
 */
export async function hideChineseFonts(configHome) {
  await mkdir(join(configHome, "fontconfig"), { recursive: true });
  await writeFile(
    join(configHome, "fontconfig", "fonts.conf"),
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <selectfont>
    <rejectfont>
      <pattern><patelt name="lang"><string>zh-cn</string></patelt></pattern>
    </rejectfont>
  </selectfont>
</fontconfig>
`,
  );
}

/**
 * Asserts that the web process `webPid` is pointed at the application's own font configuration
 * below `dataDir` and can read it inside its sandbox. Unseen there, the configuration would be
 * replaced by fontconfig's bare default without a word.
 */
export async function assertWebFontConfigSeen(webPid, dataDir) {
  const environment = (await readFile(`/proc/${webPid}/environ`, "utf8")).split("\0");
  const file = join(dataDir, "web-fonts", "fonts.conf");
  assert.ok(environment.includes(`FONTCONFIG_FILE=${file}`), "the web process's FONTCONFIG_FILE");
  assert.match(await readFile(`/proc/${webPid}/root${file}`, "utf8"), /<fontconfig>/);
}
