// What a setup step failed with, turned into the text staff see. A backend failure is read by
// the error envelope's code first and then by its detail, the text behind the code's fixed
// message prefix; a failing photo names itself at the detail's end as "… (photo: <relative
// path>)". An error raised inside the page carries its own text; anything else (a plain-text
// rejection of the arguments) gets the step's fallback.
import { commandErrorCode } from "../bridge";
import { formatBytes, SETUP_TEXT } from "./texts";

/** The fixed message prefixes of the codes read here; the detail follows them. */
const MESSAGE_PREFIX: Readonly<Record<string, string>> = {
  FILESYSTEM_ERROR: "filesystem operation failed: ",
  IMAGE_DECODE_FAILED: "image decoding failed: ",
  PHOTO_CATALOG_FAILED: "photo catalog failed: ",
  PHOTO_CACHE_FAILED: "photo cache failed: ",
  CREDENTIAL_STORE_ERROR: "credential store operation failed: ",
};

/**
 * The codes under which the scan and the preview rendering report a photo whose
 * own content is at fault. A file-system failure (a full disk, a photo changed
 * on disk) is not the photo's damage and is never offered for leaving out.
 */
const PHOTO_DAMAGE_CODES = new Set([
  "IMAGE_DECODE_FAILED",
  "PHOTO_CACHE_FAILED",
  "PHOTO_CATALOG_FAILED",
]);

const PHOTO_CHANGED = "PHOTO_CHANGED_DURING_PREPARATION";
const PHOTO_SUFFIX = " (photo: ";
const JPEG_NAME = /\.jpe?g$/i;
/** A detail that is a code meant for machines, not words for staff. */
const MACHINE_CODE = /^[A-Z0-9_]*$/;

interface BackendFailure {
  code: string;
  detail: string;
}

/** The envelope's code and detail; undefined for anything that carries no string code. */
function backendFailure(failure: unknown): BackendFailure | undefined {
  const code = commandErrorCode(failure);
  if (code === "") return undefined;
  const message = (failure as { message?: unknown }).message;
  const text = typeof message === "string" ? message : "";
  const prefix = MESSAGE_PREFIX[code];
  const detail = prefix !== undefined && text.startsWith(prefix) ? text.slice(prefix.length) : text;
  return { code, detail };
}

/** A path below the folder: not absolute, no empty, "." or ".." part, a JPEG name. */
function isRelativeJpegPath(path: string): boolean {
  if (!JPEG_NAME.test(path) || path.startsWith("/")) return false;
  return path.split("/").every((part) => part !== "" && part !== "." && part !== "..");
}

/**
 * The photo a detail ends with. When the folder's photos are known (the scan succeeded), only one
 * of them counts, the longest the detail ends with, so a path holding " (photo: " is read whole;
 * otherwise the text after the last " (photo: " counts when it looks like a JPEG below the folder.
 */
function namedPhoto(detail: string, knownPaths: readonly string[]): string | undefined {
  if (knownPaths.length > 0) {
    const named = knownPaths.filter((path) => detail.endsWith(`${PHOTO_SUFFIX}${path})`));
    return named.sort((a, b) => b.length - a.length)[0];
  }
  const cut = detail.lastIndexOf(PHOTO_SUFFIX);
  if (cut < 0 || !detail.endsWith(")")) return undefined;
  const candidate = detail.slice(cut + PHOTO_SUFFIX.length, -1);
  return isRelativeJpegPath(candidate) ? candidate : undefined;
}

/** The relative path of a damaged photo that a failed command names, or undefined. */
export function damagedPhotoPath(
  failure: unknown,
  knownPaths: readonly string[] = [],
): string | undefined {
  const backend = backendFailure(failure);
  if (backend === undefined || !PHOTO_DAMAGE_CODES.has(backend.code)) return undefined;
  return namedPhoto(backend.detail, knownPaths);
}

/** The relative path of a photo that changed on disk while its previews were being made. */
function changedPhotoPath({ code, detail }: BackendFailure): string | undefined {
  if (code !== "FILESYSTEM_ERROR" || !detail.startsWith(`${PHOTO_CHANGED}${PHOTO_SUFFIX}`)) {
    return undefined;
  }
  return detail.endsWith(")") ? detail.slice(PHOTO_CHANGED.length + PHOTO_SUFFIX.length, -1) : "";
}

const DISK_SPACE = /^CACHE_DISK_SPACE_INSUFFICIENT: needed (\d+) bytes, free (\d+) bytes$/;

/** The preview cache's refusals made before anything was rendered. */
function cacheRefusalText({ code, detail }: BackendFailure): string | undefined {
  if (code !== "PHOTO_CACHE_FAILED") return undefined;
  const space = DISK_SPACE.exec(detail);
  if (space)
    return SETUP_TEXT.diskFull(formatBytes(Number(space[1])), formatBytes(Number(space[2])));
  if (detail === "CACHE_MANIFEST_TOO_LARGE") return SETUP_TEXT.cacheTooLarge;
  // A photo whose previews did not read back as recorded.
  if (detail === "CACHE_INTEGRITY_FAILED") return SETUP_TEXT.verifyFailed;
  if (detail === "CACHE_CATALOG_MISMATCH") return SETUP_TEXT.folderChanged;
  return undefined;
}

/** The text of a backend failure, or undefined when the step's fallback says it. */
function backendText(
  backend: BackendFailure,
  fallback: string,
  knownPaths: readonly string[],
): string | undefined {
  const refused = cacheRefusalText(backend);
  if (refused) return refused;
  const changed = changedPhotoPath(backend);
  if (changed) return SETUP_TEXT.photoChanged(changed);
  if (PHOTO_DAMAGE_CODES.has(backend.code)) {
    const damaged = namedPhoto(backend.detail, knownPaths);
    return damaged === undefined ? undefined : SETUP_TEXT.damagedPhoto(damaged);
  }
  // The credential store's own words (a dismissed keyring dialog, a locked collection).
  const detail = backend.detail.trim();
  if (backend.code === "CREDENTIAL_STORE_ERROR" && !MACHINE_CODE.test(detail)) {
    return SETUP_TEXT.failedWith(fallback, detail);
  }
  return undefined;
}

/**
 * The text of a failed setup step: the photo it names (changed on disk while its previews were
 * made, or damaged), the credential store's own words, a page error's text, else `fallback`.
 */
export function setupFailureText(
  failure: unknown,
  fallback: string,
  knownPaths: readonly string[] = [],
): string {
  if (failure instanceof Error) return failure.message;
  const backend = backendFailure(failure);
  return (backend && backendText(backend, fallback, knownPaths)) ?? fallback;
}
