// A failing photo names itself at the end of the backend's message, as
// "… (photo: <relative path>)". The setup screen shows that path and can leave
// the file out of the next preparation.

/**
 * The codes under which the scan and the preview rendering report a photo whose
 * own content is at fault. A file-system failure (a full disk, a photo changed
 * on disk) is not the photo's damage and is never offered for leaving out.
 */
const PHOTO_FAILURE_CODES = new Set([
  "IMAGE_DECODE_FAILED",
  "PHOTO_CACHE_FAILED",
  "PHOTO_CATALOG_FAILED",
]);

const JPEG_NAME = /\.jpe?g$/i;

/** A path below the folder: not absolute, no empty, "." or ".." part, a JPEG name. */
function isRelativeJpegPath(path: string): boolean {
  if (!JPEG_NAME.test(path) || path.startsWith("/")) return false;
  return path.split("/").every((part) => part !== "" && part !== "." && part !== "..");
}

const PHOTO_SUFFIX = " (photo: ";

/**
 * The relative path of the photo that a failed command names, or undefined.
 * When the folder's photos are known (the scan succeeded), only one of them
 * counts, the longest the message ends with, so a path holding " (photo: " is
 * read whole; otherwise the text after the last " (photo: " counts when it
 * looks like a JPEG below the folder.
 */
export function damagedPhotoPath(
  failure: unknown,
  knownPaths: readonly string[] = [],
): string | undefined {
  if (typeof failure !== "object" || failure === null) return undefined;
  const { code, message } = failure as { code?: unknown; message?: unknown };
  if (typeof code !== "string" || typeof message !== "string") return undefined;
  if (!PHOTO_FAILURE_CODES.has(code)) return undefined;
  if (knownPaths.length > 0) {
    const named = knownPaths.filter((path) => message.endsWith(`${PHOTO_SUFFIX}${path})`));
    return named.sort((a, b) => b.length - a.length)[0];
  }
  const cut = message.lastIndexOf(PHOTO_SUFFIX);
  if (cut < 0 || !message.endsWith(")")) return undefined;
  const candidate = message.slice(cut + PHOTO_SUFFIX.length, -1);
  return isRelativeJpegPath(candidate) ? candidate : undefined;
}
