import type {
  DisplayPixels,
  LocalSessionSnapshot,
  PreviewFeed,
  SessionCache,
  SessionRepository,
} from "../bridge";

/** What the setup screen hands to customer mode. */
export interface ReadySelection {
  session: LocalSessionSnapshot;
  cache: SessionCache;
  /**
   * The rest of the previews, still prepared in the background when staff started the customer
   * early: `cache` then holds only the photos ready at the hand-over.
   */
  preparing?: PreviewFeed;
  repository: SessionRepository;
  /** Normalised ERP base URL; absent when the selection runs without ERP. */
  erpBaseUrl?: string;
  /** The package's photo count; absent when staff entered none. */
  targetCount?: number;
  /** Relative paths of damaged photos left out of the session; absent when none were. */
  excludedPaths?: string[];
  /** The photo the customer last looked at, when the selection is resumed. */
  initialPhotoKey?: string;
  /**
   * The display the previews were made for, so that making some of them again takes the rest
   * as they are; absent when it is not known.
   */
  displayPixels?: DisplayPixels;
}
