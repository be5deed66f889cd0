import { describe, expect, it } from "vitest";
import { makeCacheManifest, photoKeyFor } from "../bridge/fixtures";
import { neighbourWindow, tileLayerStyle, versionedUrl } from "./viewerModel";

const tenKeys = Array.from({ length: 10 }, (_, index) => `k${index + 1}`);

describe("neighbourWindow", () => {
  it.each([
    ["k3", ["k2", "k1"], ["k4", "k5", "k6"]],
    ["k1", [], ["k2", "k3", "k4"]],
    ["k10", ["k9", "k8"], []],
    ["k9", ["k8", "k7"], ["k10"]],
  ])("around %s", (key, previous, next) => {
    expect(neighbourWindow(tenKeys, key)).toEqual({ previous, current: key, next });
  });

  it("fails for a key that is not kept", () => {
    expect(() => neighbourWindow(tenKeys, "k11")).toThrow("PHOTO_NOT_FOUND");
  });
});

describe("tileLayerStyle", () => {
  it("sizes the layer at one source pixel per point and centres it on the stage plus the pan", () => {
    const photo = { ...makeCacheManifest(photoKeyFor(1)), sourceWidth: 6000, sourceHeight: 4000 };
    expect(tileLayerStyle(photo, { x: -120, y: 35 })).toEqual({
      width: "6000px",
      height: "4000px",
      left: "calc(50% + -120px)",
      top: "calc(50% + 35px)",
      transform: "translate(-50%, -50%)",
    });
  });
});

describe("versionedUrl", () => {
  it.each([
    ["asset://localhost/%2Fc%2Fa.jpg", "ab12", "asset://localhost/%2Fc%2Fa.jpg?v=ab12"],
    ["/c/a.jpg?size=2", "ab12", "/c/a.jpg?size=2&v=ab12"],
    ["/c/a.jpg", "", "/c/a.jpg"],
    ["/c/a.jpg", undefined, "/c/a.jpg"],
  ])("%s with digest %s", (url, digest, expected) => {
    expect(versionedUrl(url, digest)).toBe(expected);
  });
});
