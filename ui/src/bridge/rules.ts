// Rules the page shares with the backend. The build takes both from CMakeLists.txt (see
// vite.config.ts), where the backend's compiler takes them too.

/** The build's version. */
export const APP_VERSION: string = __KAVRI_VERSION__;

/** The credential store takes only a device token of this many characters or more. */
export const MIN_DEVICE_TOKEN_LENGTH: number = __KAVRI_MIN_DEVICE_TOKEN_LENGTH__;
