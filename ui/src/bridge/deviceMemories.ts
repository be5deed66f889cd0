// What this device remembers from one order to the next, so that staff do not type or look for it
// again: the shop's ERP address and the folder of the last order's photos. Broken storage reads
// as nothing, and a failed write leaves the earlier value.

export const ERP_ADDRESS_KEY = "kavri-select.erp-address";
export const LAST_PHOTO_FOLDER_KEY = "kavri-select.last-photo-folder";

function deviceMemory(key: string, accept: (text: string) => boolean) {
  return {
    load(): string | undefined {
      try {
        const text = localStorage.getItem(key);
        return text !== null && accept(text) ? text : undefined;
      } catch {
        return undefined;
      }
    },
    save(text: string): void {
      try {
        localStorage.setItem(key, text);
      } catch {
        // Unavailable storage: staff type or look for it again next time.
      }
    },
  };
}

const erpAddress = deviceMemory(ERP_ADDRESS_KEY, (text) => /^https?:\/\//.test(text));
const lastPhotoFolder = deviceMemory(LAST_PHOTO_FOLDER_KEY, (text) => text.startsWith("/"));

export const loadErpAddress = erpAddress.load;
export const saveErpAddress = erpAddress.save;
/** The folder of the last order prepared here, where the folder dialog starts beside. */
export const loadLastPhotoFolder = lastPhotoFolder.load;
export const saveLastPhotoFolder = lastPhotoFolder.save;
