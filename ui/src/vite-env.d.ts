/// <reference types="vite/client" />

/** True only in the preview build, which installs a fake host. */
declare const __KAVRI_PREVIEW__: boolean;
