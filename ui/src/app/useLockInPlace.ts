import { useEffect, useState } from "react";

/** How long the window manager may take to show the window full screen before the viewer shows anyway. */
const FULL_SCREEN_WAIT_MS = 2000;

const coversScreen = () =>
  window.innerWidth >= window.screen.width && window.innerHeight >= window.screen.height;

/**
 * Whether the kiosk lock is in place: entered, and the window grown to the
 * whole screen. Until then customer mode draws nothing but its background,
 * so the viewer never shows for a moment in the window's old corner.
 */
export function useLockInPlace(enterLock: () => Promise<unknown>): boolean {
  const [settled, setSettled] = useState(false);
  const [inPlace, setInPlace] = useState(false);

  // The lock is entered once when customer mode starts; a failure leaves the viewer as it is.
  useEffect(() => {
    let current = true;
    enterLock()
      .catch(() => undefined)
      .finally(() => {
        if (current) setSettled(true);
      });
    return () => {
      current = false;
    };
    // Entered once for the life of customer mode, whatever services are handed in later.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!settled || inPlace) return undefined;
    const check = () => {
      if (coversScreen()) setInPlace(true);
    };
    check();
    window.addEventListener("resize", check);
    const fallback = window.setTimeout(() => setInPlace(true), FULL_SCREEN_WAIT_MS);
    return () => {
      window.removeEventListener("resize", check);
      window.clearTimeout(fallback);
    };
  }, [settled, inPlace]);

  return settled && inPlace;
}
