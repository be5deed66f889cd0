// Writes the demo order folder: `node tools/demo/make-photos.mjs FOLDER [COUNT]`.
// The same generator as the end-to-end tests: EXIF orientations, a P3 profile, a grey photo.
import { writeOrderFolder } from "../../e2e/lib/photos.mjs";

const [folder, count = "24"] = process.argv.slice(2);
if (!folder || !/^\d+$/.test(count)) {
  console.error("usage: node tools/demo/make-photos.mjs FOLDER [COUNT]");
  process.exit(2);
}
await writeOrderFolder(folder, { count: Number(count), width: 3000, height: 2000 });
