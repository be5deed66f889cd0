// Remembers the package photo count entered for each session, so a resumed
// selection shows the same target.

import { sessionMemory } from "./sessionMemory";

export const PACKAGE_TARGETS_KEY = "kavri-select.session-package-targets";

function isTargetCount(value: unknown): value is number {
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0;
}

const packageTargets = sessionMemory(PACKAGE_TARGETS_KEY, isTargetCount);

export function savePackageTarget(sessionId: string, targetCount: number): void {
  if (isTargetCount(targetCount)) packageTargets.set(sessionId, targetCount);
}

export function loadPackageTarget(sessionId: string): number | undefined {
  return packageTargets.get(sessionId);
}
