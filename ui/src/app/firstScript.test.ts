// The first script is what start-up parses before the setup screen paints: it must hold the
// setup screen and nothing of customer mode, which comes in chunks fetched later.
import { build, type Rolldown } from "vite";
import { describe, expect, it } from "vitest";

async function bundle(): Promise<Rolldown.OutputChunk[]> {
  const output = await build({
    configFile: "vite.config.ts",
    logLevel: "silent",
    build: { write: false },
  });
  const outputs = Array.isArray(output) ? output : [output];
  return outputs.flatMap((result) =>
    "output" in result
      ? result.output.filter((file): file is Rolldown.OutputChunk => file.type === "chunk")
      : [],
  );
}

const sourcePath = (id: string) => id.replace(/^.*\/ui\//, "");

describe("the page's scripts", () => {
  it("keep customer mode out of the first script and serve every chunk as a script", async () => {
    const chunks = await bundle();
    const [entry, ...others] = [...chunks].sort((a, b) => Number(b.isEntry) - Number(a.isEntry));
    const first = entry!.moduleIds.map(sourcePath);
    expect(entry!.fileName).toBe("assets/index.js");
    expect(first).toContain("src/setup/SetupScreen.tsx");
    for (const later of [
      /^src\/viewer\//,
      /^src\/workbench\//,
      /^src\/shortcuts\//,
      /^src\/export\//,
      /^src\/app\/(CustomerModeHost|LockedExperience)\.tsx$/,
      /^src\/erp\/(SyncWorker|SyncController|BacklogDelivery|verifiedCompletion)\.ts$/,
    ]) {
      expect(first.filter((id) => later.test(id))).toEqual([]);
    }
    const customerMode = others.find((chunk) =>
      chunk.moduleIds.map(sourcePath).includes("src/app/CustomerModeHost.tsx"),
    );
    expect(customerMode?.isDynamicEntry).toBe(true);
    // The host embeds dist/ and serves a file's type by its name.
    for (const chunk of chunks) expect(chunk.fileName).toMatch(/^assets\/[\w-]+\.js$/);
  }, 120_000);
});
