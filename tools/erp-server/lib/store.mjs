// In-memory ERP side of photo-selection sessions: the photo list, the event
// log with its gap-free sequence, and a version that moves with every change.
import { ApiError, validationError, versionConflict } from "./errors.mjs";

const PHOTO_EVENT_TYPES = new Set(["photo_hidden", "photo_restored", "note_changed"]);
const SESSION_EVENT_TYPES = new Set(["session_completed", "session_reopened"]);
const MAX_TEXT_LENGTH = 4096;

const isNonEmptyText = (value, max = MAX_TEXT_LENGTH) =>
  typeof value === "string" && value.length > 0 && value.length <= max;
const isPositiveInteger = (value) => Number.isSafeInteger(value) && value > 0;
const isPlainObject = (value) =>
  typeof value === "object" && value !== null && !Array.isArray(value);

// The ERP's own id for an order number typed at the kiosk, and back.
const ERP_ORDER_PREFIX = "erp-";
export const erpOrderIdFor = (orderNumber) => `${ERP_ORDER_PREFIX}${orderNumber}`;
export const orderNumberOf = (erpOrderId) =>
  erpOrderId.startsWith(ERP_ORDER_PREFIX) ? erpOrderId.slice(ERP_ORDER_PREFIX.length) : null;

export class SessionStore {
  #sessions = new Map();

  clear() {
    this.#sessions.clear();
  }

  // `isKnownOrder` tells whether an order number exists at the ERP; the
  // session must name the order by the ERP's id, not by the kiosk's number.
  createSession(body, isKnownOrder = () => true) {
    const { sessionId, orderId, photos } = parseCreateBody(body);
    const orderNumber = orderNumberOf(orderId);
    if (orderNumber === null || !isKnownOrder(orderNumber)) {
      throw new ApiError(422, "ORDER_NOT_FOUND", "orderId is no ERP order id", {
        field: "orderId",
        orderId,
      });
    }
    if (this.#sessions.has(sessionId)) {
      throw new ApiError(409, "SESSION_EXISTS", "the session already exists", { sessionId });
    }
    const items = photos.map(({ photoKey, sequenceNumber, displayName }) => ({
      photoKey,
      sequenceNumber,
      displayName,
      state: "kept",
      note: "",
    }));
    items.sort((a, b) => a.sequenceNumber - b.sequenceNumber);
    const session = {
      sessionId,
      orderId,
      status: "in_progress",
      lastEventSequence: 0,
      version: 1,
      createdAt: new Date().toISOString(),
      completedAt: null,
      items,
      itemsByKey: new Map(items.map((item) => [item.photoKey, item])),
      // Held events in sequence order, and the same records by client event id.
      events: [],
      eventsById: new Map(),
    };
    this.#sessions.set(sessionId, session);
    return session;
  }

  has(sessionId) {
    return this.#sessions.has(sessionId);
  }

  get(sessionId) {
    const session = this.#sessions.get(sessionId);
    if (!session) {
      throw new ApiError(404, "SESSION_NOT_FOUND", "no such session", { sessionId });
    }
    return session;
  }

  // Takes a batch of events for one session. The whole batch is checked
  // before anything changes, so a refused batch leaves the session as it was.
  // `acceptLimit` makes the server take only the first K events of the batch
  // (the rest are neither examined nor listed); `takeForcedConflict` is asked
  // once a well-formed batch reaches an existing session and may refuse it.
  postEvents(sessionId, body, { acceptLimit = null, takeForcedConflict = () => false } = {}) {
    const session = this.get(sessionId);
    const batch = parseEventsBody(body);
    const considered = acceptLimit === null ? batch : batch.slice(0, acceptLimit);
    if (takeForcedConflict()) {
      throw versionConflict("conflict forced by the test control", {
        reason: "FORCED",
        ...sequenceDetails(session),
      });
    }

    const plan = planBatch(session, considered);
    const appliedAt = new Date().toISOString();
    for (const event of plan.newEvents) {
      applyEvent(session, event, appliedAt);
    }
    for (const held of plan.repeatedEvents) {
      held.deliveries += 1;
    }
    return {
      received: batch.length,
      applied: plan.newEvents.length,
      duplicates: plan.repeatedEvents.length,
      acceptedEventIds: plan.acceptedEventIds,
    };
  }

  complete(sessionId, body) {
    const session = this.get(sessionId);
    if (!isPlainObject(body) || !Number.isSafeInteger(body.expectedVersion)) {
      throw validationError("expectedVersion must be an integer", { field: "expectedVersion" });
    }
    if (body.expectedVersion !== session.version) {
      throw versionConflict("the session has changed since that version", {
        reason: "STALE_VERSION",
        expectedVersion: body.expectedVersion,
        ...sequenceDetails(session),
      });
    }
    // Completing a completed session at its current version changes nothing. The completion
    // takes the next event sequence: the kiosk's own completion event, kept but never sent, holds
    // it, so that the kiosk's next event (a reopening) continues the sequence.
    if (session.status !== "completed") {
      session.status = "completed";
      session.completedAt = new Date().toISOString();
      session.lastEventSequence += 1;
      session.version += 1;
    }
    return session;
  }

  all() {
    return [...this.#sessions.values()];
  }
}

function parseCreateBody(body) {
  if (!isPlainObject(body)) {
    throw validationError("the body must be a JSON object");
  }
  const { sessionId, orderId, photos } = body;
  if (!isNonEmptyText(sessionId, 200)) {
    throw validationError("sessionId must be a non-empty text", { field: "sessionId" });
  }
  if (!isNonEmptyText(orderId, 200)) {
    throw validationError("orderId must be a non-empty text", { field: "orderId" });
  }
  if (!Array.isArray(photos)) {
    throw validationError("photos must be an array", { field: "photos" });
  }
  const keys = new Set();
  const sequenceNumbers = new Set();
  photos.forEach((photo, index) => {
    const field = `photos[${index}]`;
    if (!isPlainObject(photo)) {
      throw validationError("each photo must be an object", { field });
    }
    if (!isNonEmptyText(photo.photoKey, 200) || keys.has(photo.photoKey)) {
      throw validationError("photoKey must be a unique non-empty text", {
        field: `${field}.photoKey`,
      });
    }
    if (!isPositiveInteger(photo.sequenceNumber) || sequenceNumbers.has(photo.sequenceNumber)) {
      throw validationError("sequenceNumber must be a unique positive integer", {
        field: `${field}.sequenceNumber`,
      });
    }
    if (typeof photo.displayName !== "string" || photo.displayName.length > MAX_TEXT_LENGTH) {
      throw validationError("displayName must be a text", { field: `${field}.displayName` });
    }
    keys.add(photo.photoKey);
    sequenceNumbers.add(photo.sequenceNumber);
  });
  return { sessionId, orderId, photos };
}

function parseEventsBody(body) {
  if (!isPlainObject(body) || !Array.isArray(body.events)) {
    throw validationError("the body must be an object with an events array", { field: "events" });
  }
  return body.events.map((event, index) => {
    const field = `events[${index}]`;
    if (!isPlainObject(event)) {
      throw validationError("each event must be an object", { field });
    }
    const { clientEventId, sequence, type, photoKey, note, at } = event;
    if (!isNonEmptyText(clientEventId, 200)) {
      throw validationError("clientEventId must be a non-empty text", {
        field: `${field}.clientEventId`,
      });
    }
    if (!isPositiveInteger(sequence)) {
      throw validationError("sequence must be a positive integer", { field: `${field}.sequence` });
    }
    if (!PHOTO_EVENT_TYPES.has(type) && !SESSION_EVENT_TYPES.has(type)) {
      throw validationError("unknown event type", { field: `${field}.type`, type });
    }
    if (PHOTO_EVENT_TYPES.has(type) && !isNonEmptyText(photoKey, 200)) {
      throw validationError("photoKey is required for photo events", {
        field: `${field}.photoKey`,
      });
    }
    if (type === "note_changed" && (typeof note !== "string" || note.length > MAX_TEXT_LENGTH)) {
      throw validationError("note must be a text", { field: `${field}.note` });
    }
    if (!isNonEmptyText(at, 100)) {
      throw validationError("at must be a non-empty text", { field: `${field}.at` });
    }
    return { clientEventId, sequence, type, photoKey: photoKey ?? null, note: note ?? null, at };
  });
}

// Decides what a batch does without changing the session. An event already
// held under the same client id and sequence is taken again (listed, not
// applied twice); a new event must continue the sequence exactly.
function planBatch(session, batch) {
  let lastSequence = session.lastEventSequence;
  let status = session.status;
  const newEventsById = new Map();
  const newEvents = [];
  const repeatedEvents = [];
  const acceptedEventIds = [];

  for (const event of batch) {
    const held = session.eventsById.get(event.clientEventId);
    const earlierInBatch = newEventsById.get(event.clientEventId);
    const known = held ?? earlierInBatch;
    if (known) {
      if (known.sequence !== event.sequence) {
        throw versionConflict("the event id is held with another sequence", {
          reason: "EVENT_ID_REUSED",
          clientEventId: event.clientEventId,
          heldSequence: known.sequence,
          ...sequenceDetails(session),
        });
      }
      if (held) {
        repeatedEvents.push(held);
      }
      if (!acceptedEventIds.includes(event.clientEventId)) {
        acceptedEventIds.push(event.clientEventId);
      }
      continue;
    }
    if (event.sequence !== lastSequence + 1) {
      throw versionConflict("the events do not continue the session's sequence", {
        reason: event.sequence <= lastSequence ? "SEQUENCE_TAKEN" : "SEQUENCE_GAP",
        clientEventId: event.clientEventId,
        sequence: event.sequence,
        ...sequenceDetails(session),
      });
    }
    if (status === "completed" && event.type !== "session_reopened") {
      throw new ApiError(409, "SESSION_COMPLETED", "the session is completed", {
        clientEventId: event.clientEventId,
        ...sequenceDetails(session),
      });
    }
    if (PHOTO_EVENT_TYPES.has(event.type) && !session.itemsByKey.has(event.photoKey)) {
      throw new ApiError(422, "PHOTO_NOT_FOUND", "the photo is not part of the session", {
        clientEventId: event.clientEventId,
        photoKey: event.photoKey,
      });
    }
    if (event.type === "session_completed") status = "completed";
    if (event.type === "session_reopened") status = "reopened";
    lastSequence = event.sequence;
    newEventsById.set(event.clientEventId, event);
    newEvents.push(event);
    acceptedEventIds.push(event.clientEventId);
  }
  return { newEvents, repeatedEvents, acceptedEventIds };
}

function applyEvent(session, event, receivedAt) {
  const item = event.photoKey === null ? undefined : session.itemsByKey.get(event.photoKey);
  switch (event.type) {
    case "photo_hidden":
      item.state = "hidden";
      break;
    case "photo_restored":
      item.state = "kept";
      break;
    case "note_changed":
      item.note = event.note;
      break;
    case "session_completed":
      session.status = "completed";
      session.completedAt = receivedAt;
      break;
    case "session_reopened":
      session.status = "reopened";
      session.completedAt = null;
      break;
  }
  const held = { ...event, receivedAt, deliveries: 1 };
  session.events.push(held);
  session.eventsById.set(event.clientEventId, held);
  session.lastEventSequence = event.sequence;
  session.version += 1;
}

function sequenceDetails(session) {
  return { lastEventSequence: session.lastEventSequence, version: session.version };
}

export function sessionSummary(session) {
  const hiddenCount = session.items.filter((item) => item.state === "hidden").length;
  return {
    sessionId: session.sessionId,
    orderId: session.orderId,
    status: session.status,
    totalCount: session.items.length,
    keptCount: session.items.length - hiddenCount,
    hiddenCount,
    lastEventSequence: session.lastEventSequence,
    version: session.version,
  };
}

// The answer of a session read. `noteOverrides` (photo key → note) makes the
// server report a different note than it holds, for mismatch tests.
export function sessionView(session, noteOverrides = new Map()) {
  return {
    session: {
      ...sessionSummary(session),
      createdAt: session.createdAt,
      completedAt: session.completedAt,
    },
    items: session.items.map((item) => ({
      photoKey: item.photoKey,
      sequenceNumber: item.sequenceNumber,
      displayName: item.displayName,
      state: item.state,
      note: noteOverrides.has(item.photoKey) ? noteOverrides.get(item.photoKey) : item.note,
    })),
  };
}

export function sessionDump(session) {
  return {
    ...sessionView(session),
    events: session.events.map((event) => ({ ...event })),
  };
}
