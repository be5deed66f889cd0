import { useState } from "react";

export interface BusyPhotos {
  has(photoKey: string): boolean;
  mark(photoKey: string, busy: boolean): void;
}

/** The photos of a panel whose save or restore is running; their buttons stay disabled. */
export function useBusyPhotos(): BusyPhotos {
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  return {
    has: (photoKey) => busy.has(photoKey),
    mark: (photoKey, isBusy) =>
      setBusy((current) => {
        const next = new Set(current);
        if (isBusy) next.add(photoKey);
        else next.delete(photoKey);
        return next;
      }),
  };
}
