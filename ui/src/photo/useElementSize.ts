import { useLayoutEffect, useState } from "react";
import type { Size } from "./zoom";

const NO_SIZE: Size = { width: 0, height: 0 };

/** The element's box size, followed while it changes (measured once where nothing reports changes). */
export function useElementSize(element: HTMLElement | null): Size {
  const [size, setSize] = useState<Size>(NO_SIZE);
  useLayoutEffect(() => {
    if (!element) return undefined;
    const measure = () => {
      const box = element.getBoundingClientRect();
      setSize((last) =>
        last.width === box.width && last.height === box.height
          ? last
          : { width: box.width, height: box.height },
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return size;
}
