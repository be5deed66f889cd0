// The device tokens already in the credential store, as staff may see them: the address each was
// saved for and its last four characters. The tokens themselves stay in the store.
import { useEffect, useState } from "react";
import { erpTokenAddress, type SetupServices, type StoredDeviceToken } from "../bridge";

/** Asks the store once when the screen appears; a store that cannot say offers nothing. */
export function useSavedDeviceTokens(
  load: SetupServices["savedDeviceTokens"],
): readonly StoredDeviceToken[] {
  const [tokens, setTokens] = useState<readonly StoredDeviceToken[]>([]);
  useEffect(() => {
    if (load === undefined) return;
    let shown = true;
    Promise.resolve()
      .then(load)
      .then((found) => {
        if (shown) setTokens(found);
      })
      .catch(() => undefined);
    return () => {
      shown = false;
    };
  }, [load]);
  return tokens;
}

/** The token saved for exactly the ERP at `erpUrl` (as typed), if any: it is sent nowhere else. */
export function savedTokenFor(
  tokens: readonly StoredDeviceToken[],
  erpUrl: string,
): StoredDeviceToken | undefined {
  const address = erpTokenAddress(erpUrl);
  if (address === undefined) return undefined;
  return tokens.find((token) => token.erpBaseUrl === address);
}
