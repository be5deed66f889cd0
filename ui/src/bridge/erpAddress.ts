// The shop's ERP address, remembered on this device so that staff do not type it for every order.

export const ERP_ADDRESS_KEY = "kavri-select.erp-address";

export function loadErpAddress(): string | undefined {
  try {
    const address = localStorage.getItem(ERP_ADDRESS_KEY);
    return address !== null && /^https?:\/\//.test(address) ? address : undefined;
  } catch {
    return undefined;
  }
}

export function saveErpAddress(address: string): void {
  try {
    localStorage.setItem(ERP_ADDRESS_KEY, address);
  } catch {
    // Unavailable storage: staff type the address again next time.
  }
}
