import { describe, expect, it } from "vitest";
import { makePhotos, makeSnapshot } from "../bridge/fixtures";
import type { SnapshotPhoto } from "../bridge";
import { buildSelectionCsv, buildSelectionText, csvField, sanitiseFileStem } from "./content";

describe("csvField", () => {
  it.each([
    ["IMG_0001.jpg", "IMG_0001.jpg"],
    ["a,b.jpg", '"a,b.jpg"'],
    ['眼镜"反光"', '"眼镜""反光"""'],
    ["第一行\n第二行", '"第一行\n第二行"'],
    ["x\ry", '"x\ry"'],
    ["  padded  ", "  padded  "],
    ["", ""],
  ])("%j → %j", (value, expected) => {
    expect(csvField(value)).toBe(expected);
  });
});

describe("sanitiseFileStem", () => {
  it.each([
    ["KV/2026:04", "KV-2026-04"],
    ['a\\b*c?d"e<f>g|h', "a-b-c-d-e-f-g-h"],
    ["KV 2026.04 订单", "KV 2026.04 订单"],
  ])("%j → %j", (orderId, expected) => {
    expect(sanitiseFileStem(orderId)).toBe(expected);
  });
});

function photo(sequenceNumber: number, overrides: Partial<SnapshotPhoto> = {}): SnapshotPhoto {
  return { ...makePhotos(sequenceNumber).at(-1)!, ...overrides };
}

describe("export contents", () => {
  const BOM = "\uFEFF";
  const HEADER = "sequence,filename,state,note\r\n";

  it.each<[string, SnapshotPhoto[], string, string]>([
    [
      "kept photos in numeric order, hidden ones left out",
      [photo(10), photo(2, { note: "加修眼镜反光" }), photo(3, { state: "hidden", note: "不要" })],
      `${BOM}${HEADER}2,IMG_0002.jpg,kept,加修眼镜反光\r\n10,IMG_0010.jpg,kept,\r\n`,
      "IMG_0002.jpg\nIMG_0010.jpg\n",
    ],
    [
      "fields that need quoting",
      [photo(1, { displayName: "a,b.jpg", note: '说"好"\n第二行' })],
      `${BOM}${HEADER}1,"a,b.jpg",kept,"说""好""\n第二行"\r\n`,
      "a,b.jpg\n",
    ],
    [
      "equal numbers keep their snapshot order",
      [photo(5, { displayName: "b.jpg" }), photo(5, { displayName: "a.jpg" })],
      `${BOM}${HEADER}5,b.jpg,kept,\r\n5,a.jpg,kept,\r\n`,
      "b.jpg\na.jpg\n",
    ],
    ["every photo hidden", [photo(1, { state: "hidden" })], `${BOM}${HEADER}`, ""],
  ])("%s", (_, photos, csv, text) => {
    const session = makeSnapshot({ photos });
    expect(buildSelectionCsv(session)).toBe(csv);
    expect(buildSelectionText(session)).toBe(text);
  });
});
