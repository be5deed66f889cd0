// The backlog deliverer's per-session states, for the screens that list
// orders (the order list shows "需要该 ERP 的设备令牌" from here).

import { createContext, useContext } from "react";
import type { BacklogState } from "./BacklogDelivery";

export const BacklogStatesContext = createContext<ReadonlyMap<string, BacklogState>>(new Map());

/** Session id → where its delivery stands, for sessions the deliverer looked at. */
export function useBacklogStates(): ReadonlyMap<string, BacklogState> {
  return useContext(BacklogStatesContext);
}
