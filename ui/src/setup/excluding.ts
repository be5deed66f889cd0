// Leaving damaged photos out: the photo that stopped the last preparation is offered, and the
// next preparation of the same folder runs without every photo left out so far.
import { useState } from "react";

export function useExclusions() {
  /** Photos of the chosen folder left out of the next preparation, by relative path. */
  const [excluded, setExcluded] = useState<readonly string[]>([]);
  /** The photo that stopped the last preparation, offered for leaving out. */
  const [damaged, setDamaged] = useState<string>();

  return {
    excluded,
    damaged,
    /** Offers the photo that stopped a preparation; undefined withdraws the offer. */
    offer: setDamaged,
    /** What was left out belongs to the folder it came from. */
    folderChosen(sameFolder: boolean) {
      if (!sameFolder) setExcluded([]);
      setDamaged(undefined);
    },
    /** Leaves the offered photo out; answers what the next preparation leaves out. */
    leaveOut(): readonly string[] | undefined {
      if (damaged === undefined) return undefined;
      const next = [...excluded, damaged];
      setExcluded(next);
      return next;
    },
  };
}
