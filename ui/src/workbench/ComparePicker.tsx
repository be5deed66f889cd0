import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import type { SnapshotPhoto } from "../bridge";
import { PhotoThumb } from "./photoThumbs";

export interface ComparePickerProps {
  label: string;
  photos: SnapshotPhoto[];
  value: string;
  onChange: (photoKey: string) => void;
}

function photoText(photo: SnapshotPhoto): string {
  return `#${photo.sequenceNumber} ${photo.displayName}`;
}

/**
 * A choice of one kept photo, each shown with its thumbnail: a button that opens the list
 * (a native select cannot show images), closed again by a choice, Escape or a click elsewhere.
 */
export function ComparePicker({ label, photos, value, onChange }: ComparePickerProps) {
  const [open, setOpen] = useState(false);
  const listId = useId();
  const root = useRef<HTMLDivElement>(null);
  const chosen = photos.find((photo) => photo.photoKey === value);

  useEffect(() => {
    if (!open) return undefined;
    const closeOutside = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    window.addEventListener("pointerdown", closeOutside);
    return () => window.removeEventListener("pointerdown", closeOutside);
  }, [open]);

  function choose(photoKey: string) {
    onChange(photoKey);
    setOpen(false);
  }

  function closeOnEscape(event: KeyboardEvent) {
    if (event.key === "Escape") setOpen(false);
  }

  return (
    <div className="compare-picker" ref={root} onKeyDown={closeOnEscape}>
      <span className="compare-picker-label">{label}</span>
      <button
        type="button"
        className="compare-picker-button"
        aria-label={chosen ? `${label}：${photoText(chosen)}` : label}
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((current) => !current)}
      >
        {chosen && <PhotoThumb photoKey={chosen.photoKey} />}
        <span>{chosen ? photoText(chosen) : "未选择"}</span>
      </button>
      {open && (
        <ul className="compare-picker-list" id={listId} role="listbox" aria-label={label}>
          {photos.map((photo) => (
            <li
              key={photo.photoKey}
              role="option"
              aria-selected={photo.photoKey === value}
              tabIndex={0}
              onClick={() => choose(photo.photoKey)}
              onKeyDown={(event) => {
                if (event.key === "Enter" || event.key === " ") {
                  event.preventDefault();
                  choose(photo.photoKey);
                }
              }}
            >
              <PhotoThumb photoKey={photo.photoKey} />
              <span>{photoText(photo)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
