// Generates order folders of real JPEG files for the scenarios: colour photos with every EXIF
// orientation, one with an embedded ICC profile (Display P3), one greyscale photo, and on request
// a corrupt file. Pixels are drawn here; libvips (`vips jpegsave`) encodes them.
import { execFile } from "node:child_process";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);

// A distinct picture per index: a diagonal gradient, a band whose colour and place depend on the
// index, and a grid, so that neighbours never look alike and tiles differ from one another.
function drawPixels(index, width, height, channels) {
  const pixels = Buffer.alloc(width * height * channels);
  const hue = (index * 47) % 255;
  const bandStart = Math.floor(((index * 97) % 80) * (width / 100));
  const bandEnd = bandStart + Math.floor(width / 6);
  let offset = 0;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const grid = x % 128 === 0 || y % 128 === 0;
      const band = x >= bandStart && x < bandEnd;
      const r = grid ? 20 : band ? hue : Math.floor((x * 255) / width);
      const g = grid ? 20 : band ? 255 - hue : Math.floor((y * 255) / height);
      const b = grid ? 20 : band ? 128 : (index * 31) % 255;
      if (channels === 1) {
        pixels[offset++] = Math.floor((r + g + b) / 3);
      } else {
        pixels[offset++] = r;
        pixels[offset++] = g;
        pixels[offset++] = b;
      }
    }
  }
  return pixels;
}

// An APP1 "Exif" segment holding one IFD with the Orientation tag (little-endian TIFF).
export function exifOrientationSegment(orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write("II", 0, "latin1");
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4); // the first IFD follows the header
  tiff.writeUInt16LE(1, 8); // one entry
  tiff.writeUInt16LE(0x0112, 10); // Orientation
  tiff.writeUInt16LE(3, 12); // SHORT
  tiff.writeUInt32LE(1, 14); // one value
  tiff.writeUInt16LE(orientation, 18);
  tiff.writeUInt32LE(0, 22); // no next IFD
  const body = Buffer.concat([Buffer.from("Exif\0\0", "latin1"), tiff]);
  const header = Buffer.alloc(4);
  header.writeUInt16BE(0xffe1, 0);
  header.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([header, body]);
}

// Puts the EXIF segment right after the start-of-image marker.
function withOrientation(jpeg, orientation) {
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error("not a JPEG");
  return Buffer.concat([
    jpeg.subarray(0, 2),
    exifOrientationSegment(orientation),
    jpeg.subarray(2),
  ]);
}

async function encode(index, { width, height, grey = false, profile, orientation = 1 }, path) {
  const channels = grey ? 1 : 3;
  const raw = `${path}.${grey ? "pgm" : "ppm"}`;
  const header = Buffer.from(`${grey ? "P5" : "P6"}\n${width} ${height}\n255\n`, "latin1");
  await writeFile(raw, Buffer.concat([header, drawPixels(index, width, height, channels)]));
  const args = ["jpegsave", raw, path, "--Q", "88", "--strip"];
  if (profile !== undefined) args.splice(args.indexOf("--strip"), 1, "--profile", profile);
  await run("vips", args);
  await rm(raw);
  if (orientation !== 1) await writeFile(path, withOrientation(await readFile(path), orientation));
}

/**
 * Writes `count` photos named IMG_0001.jpg … into `folder` and answers their file names in order.
 * Photo 1 carries a Display P3 profile, photo 2 is greyscale, and photos cycle through the eight
 * EXIF orientations. `corrupt: true` adds IMG_{count+1}.jpg, a file that is a JPEG only in its first two bytes.
 */
export async function writeOrderFolder(
  folder,
  { count = 30, width = 1200, height = 800, corrupt = false } = {},
) {
  await mkdir(folder, { recursive: true });
  const names = [];
  const jobs = [];
  for (let index = 1; index <= count; index += 1) {
    const name = `IMG_${String(index).padStart(4, "0")}.jpg`;
    names.push(name);
    const options = {
      width,
      height,
      orientation: ((index - 1) % 8) + 1,
      grey: index === 2,
      ...(index === 1 && { profile: "p3" }),
    };
    jobs.push(() => encode(index, options, join(folder, name)));
  }
  // Two encoders at a time: the machine has two cores.
  for (let start = 0; start < jobs.length; start += 2) {
    await Promise.all(jobs.slice(start, start + 2).map((job) => job()));
  }
  if (corrupt) {
    const name = `IMG_${String(count + 1).padStart(4, "0")}.jpg`;
    // A start-of-image marker and then text: no JPEG reader can make sense of it.
    const garbage = Buffer.from("this is not image data ".repeat(64), "latin1");
    await writeFile(join(folder, name), Buffer.concat([Buffer.from([0xff, 0xd8]), garbage]));
    names.push(name);
  }
  return names;
}
