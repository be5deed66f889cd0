/** A panel's message: what happened, and whether it went wrong (never in the success colour). */
export interface StatusMessage {
  text: string;
  failed: boolean;
}

export const NO_MESSAGE: StatusMessage = { text: "", failed: false };

export function succeeded(text: string): StatusMessage {
  return { text, failed: false };
}

export function failed(text: string): StatusMessage {
  return { text, failed: true };
}

/** The message line, shown only when there is something to say. */
export function StatusLine({
  message,
  className = "admin-message",
}: {
  message: StatusMessage;
  className?: string;
}) {
  if (message.text === "") return null;
  return (
    <p className={message.failed ? `${className} is-error` : className} role="status">
      {message.text}
    </p>
  );
}
