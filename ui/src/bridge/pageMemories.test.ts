import { describe, expect, it } from "vitest";
import { EXPORT_FOLDER_KEY, loadExportFolder, saveExportFolder } from "./exportFolder";
import { photoKeyFor } from "./fixtures";
import { VIEWER_POSITIONS_KEY, loadViewerPosition, saveViewerPosition } from "./viewerPositions";

const SESSION = "b1c2d3e4-0000-4000-8000-000000000001";

describe("the viewer position memory", () => {
  it("keeps the last photo key per session and nothing that is not a photo key", () => {
    saveViewerPosition(SESSION, photoKeyFor(3));
    saveViewerPosition(SESSION, photoKeyFor(5));
    saveViewerPosition("other-session", photoKeyFor(1));
    saveViewerPosition(SESSION, "not-a-key");
    saveViewerPosition("../bad id", photoKeyFor(2));
    expect(loadViewerPosition(SESSION)).toBe(photoKeyFor(5));
    expect(loadViewerPosition("other-session")).toBe(photoKeyFor(1));
    expect(Object.keys(JSON.parse(localStorage.getItem(VIEWER_POSITIONS_KEY)!))).toEqual([
      SESSION,
      "other-session",
    ]);
  });

  it("reads a tampered entry as nothing remembered", () => {
    localStorage.setItem(VIEWER_POSITIONS_KEY, JSON.stringify({ [SESSION]: "ABC" }));
    expect(loadViewerPosition(SESSION)).toBeUndefined();
  });
});

describe("the export folder memory", () => {
  it.each<[string, string, string | undefined]>([
    ["an absolute folder", "/home/shop/文档", "/home/shop/文档"],
    ["a relative folder", "exports", undefined],
  ])("keeps %s", (_, folder, expected) => {
    saveExportFolder(folder);
    expect(loadExportFolder()).toBe(expected);
  });

  it("ignores a stored value that is not an absolute folder", () => {
    localStorage.setItem(EXPORT_FOLDER_KEY, "relative/dir");
    expect(loadExportFolder()).toBeUndefined();
  });
});
