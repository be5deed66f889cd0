// The window's own tests drive it with the end-to-end suite's WebDriver client. A session here
// also waits until the page is live (loaded, with its host object), which every test needs first.
import { Driver as SuiteDriver, freePort, PAGE_LIVE, poll } from "../../../e2e/lib/webdriver.mjs";

export { freePort, poll };

export class Driver extends SuiteDriver {
  async newSession(binary) {
    const session = await super.newSession(binary);
    await poll(
      () => session.execute(PAGE_LIVE),
      "the page to load",
    );
    return session;
  }
}
