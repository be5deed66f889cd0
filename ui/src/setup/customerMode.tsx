// The seam between the setup screen and customer mode: AppRoot only calls
// `renderCustomerMode` with the selection the setup screen handed over.

import type { ReactNode } from "react";
import { LockedExperience } from "../workbench";
import type { ReadySelection } from "./readySelection";

export function renderCustomerMode(selection: ReadySelection): ReactNode {
  return (
    <LockedExperience
      session={selection.session}
      cache={selection.cache}
      repository={selection.repository}
      targetCount={selection.targetCount}
    />
  );
}
