// Types for the page's tests, which import the server's generator.

/** Numbers in [0, 1), the same sequence for the same seed. */
export function seededRandom(seed: number): () => number;
