export function installPreviewHost(): void {}
