import { useEffect, useLayoutEffect, useRef } from "react";
import type { KeyLike } from "./model";

/** When a listener hears a key: "capture" before any element of the page, "bubble" after them. */
export type KeyPhase = "capture" | "bubble";

/**
 * Listens on the window for the keys `moveOf` knows (a screen's own fixed keys, beside the mapped
 * shortcuts); each runs `run` with its move, its default handling suppressed, and other keys pass
 * untouched. Returns the unbinding.
 */
export function attachKeyMoves<Move>(
  moveOf: (event: KeyLike) => Move | undefined,
  run: (move: Move) => void,
  phase: KeyPhase,
): () => void {
  const capture = phase === "capture";
  const onKeyDown = (event: KeyboardEvent) => {
    const move = moveOf(event);
    if (move === undefined) return;
    event.preventDefault();
    run(move);
  };
  window.addEventListener("keydown", onKeyDown, capture);
  return () => window.removeEventListener("keydown", onKeyDown, capture);
}

/** Binds `moveOf`'s keys while the component is shown; the latest `run` handles each. */
export function useKeyMoves<Move>(
  moveOf: (event: KeyLike) => Move | undefined,
  run: (move: Move) => void,
  phase: KeyPhase,
): void {
  const latest = useRef(run);
  useLayoutEffect(() => {
    latest.current = run;
  });
  useEffect(() => attachKeyMoves(moveOf, (move) => latest.current(move), phase), [moveOf, phase]);
}
