import type { LocalSessionSnapshot } from "../bridge";

export const COMPLETED_READ_ONLY_TEXT =
  "本单已完成选片，备注和照片不能再修改；如需修改，请在“订单记录”中重新打开此单";

/** Why a panel's fields no longer take changes, shown while the session is completed. */
export function ReadOnlyReason({ session }: { session: LocalSessionSnapshot }) {
  if (session.status !== "completed") return null;
  return <p className="read-only-reason">{COMPLETED_READ_ONLY_TEXT}</p>;
}
