// The first frame's only script. index.html loads it without holding anything back; it adds the
// entry script once the built first frame is on screen, so that parsing the entry (the setup
// screen's code, some 270 KB) never delays that frame. The build writes this function into a file
// of its own (tools/firstFrame.ts), so it must use nothing from outside its own body.

/** Adds `entry` as a module script in the animation frame after the next. */
export function loadAfterFirstFrame(entry: string): void {
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      const script = document.createElement("script");
      script.type = "module";
      script.src = entry;
      document.head.append(script);
    }),
  );
}
