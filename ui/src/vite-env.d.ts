/// <reference types="vite/client" />

/** True only in the preview build, which installs a fake host. */
declare const __KAVRI_PREVIEW__: boolean;
/** The build's version and shortest device token, from CMakeLists.txt. */
declare const __KAVRI_VERSION__: string;
declare const __KAVRI_MIN_DEVICE_TOKEN_LENGTH__: number;
