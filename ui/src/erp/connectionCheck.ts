// The setup screen's connection test: the order-context request with the
// address and token as typed, before anything is stored, so that a typo shows
// before the customer sits down.

import { loadDeviceToken } from "../bridge";
import { ErpClient, type Fetcher } from "./ErpClient";

export interface ErpConnectionInput {
  /** The normalised ERP base URL. */
  baseUrl: string;
  /** The device token as typed, not stored by the test; absent: the one saved for `baseUrl`. */
  deviceToken?: string;
  /** The order number as typed, trimmed. */
  orderNumber: string;
}

export interface ErpConnectionFound {
  /** The ERP's order number, or the typed one when the ERP names none. */
  orderNumber: string;
  /** The package's photo count, when the ERP gives one. */
  packagePhotoCount?: number;
}

export type ErpConnectionCheck = (input: ErpConnectionInput) => Promise<ErpConnectionFound>;

/** Asks the ERP for the order's context; fails with the client's `ErpClientError`. */
export async function checkErpConnection(
  input: ErpConnectionInput,
  fetcher?: Fetcher,
): Promise<ErpConnectionFound> {
  const client = new ErpClient({
    baseUrl: input.baseUrl,
    deviceToken: input.deviceToken === undefined ? loadDeviceToken : async () => input.deviceToken,
    ...(fetcher && { fetcher }),
  });
  const context = await client.orderContext(input.orderNumber);
  return {
    orderNumber: context.orderNumber ?? input.orderNumber,
    ...(context.packagePhotoCount !== undefined && {
      packagePhotoCount: context.packagePhotoCount,
    }),
  };
}
