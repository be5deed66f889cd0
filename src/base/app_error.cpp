/*
 * Maps each AppError kind to a stable code and a message text, and builds the {code, message}
 * envelope from those two. The constructor caches message() in what_, so what() can hand out a
 * pointer without building text. code() lets a Password error show a finer code carried at the
 * start of its detail. system_error_text wraps strerror_r so that either its GNU or its POSIX form
 * yields the text.
 */
#include "base/app_error.h"

#include <string.h>

namespace kavri {
namespace {

// Kinds with a prefix show "prefix + detail" as their message; kinds with nullptr show only their
// code, so their detail never reaches the envelope.
struct VariantText {
  const char* code;
  const char* message_prefix;  // nullptr: the message is the code itself
};

VariantText variant_text(AppError::Kind kind) {
  using K = AppError::Kind;
  switch (kind) {
    case K::Database:
      return {"DATABASE_ERROR", "database operation failed: "};
    case K::Io:
      return {"FILESYSTEM_ERROR", "filesystem operation failed: "};
    case K::Image:
      return {"IMAGE_DECODE_FAILED", "image decoding failed: "};
    case K::Catalog:
      return {"PHOTO_CATALOG_FAILED", "photo catalog failed: "};
    case K::Cache:
      return {"PHOTO_CACHE_FAILED", "photo cache failed: "};
    case K::Password:
      return {"PASSWORD_ERROR", "password operation failed: "};
    case K::Kiosk:
      return {"KIOSK_ERROR", "customer lock operation failed: "};
    case K::Export:
      return {"EXPORT_FAILED", "selection export failed: "};
    case K::Credential:
      return {"CREDENTIAL_STORE_ERROR", "credential store operation failed: "};
    case K::EventSequenceGap:
      return {"EVENT_SEQUENCE_GAP", nullptr};
    case K::SessionLocked:
      return {"SESSION_LOCKED", nullptr};
    case K::SessionNotFound:
      return {"SESSION_NOT_FOUND", nullptr};
    case K::PhotoNotFound:
      return {"PHOTO_NOT_FOUND", nullptr};
    case K::EventTypeInvalid:
      return {"EVENT_TYPE_INVALID", nullptr};
    case K::EventPayloadInvalid:
      return {"EVENT_PAYLOAD_INVALID", nullptr};
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an integer.
  return {"INTERNAL_ERROR", nullptr};
}

// The password code that a detail is, or begins with before ": " (a lockout says how long it has
// left); empty for any other detail.
std::string password_code(const std::string& detail) {
  // With no ": " present, find returns npos and substr keeps the whole detail; "PASSWORD_LOCKED:
  // 30s" gives "PASSWORD_LOCKED".
  std::string code = detail.substr(0, detail.find(": "));
  if (code == "PASSWORD_LOCKED" || code == "PASSWORD_INVALID" || code == "PASSWORD_TOO_SHORT" ||
      code == "PASSWORD_NOT_CONFIGURED") {
    return code;
  }
  return {};
}

// GNU strerror_r answers the text (maybe a static one); the POSIX form fills the buffer.
[[maybe_unused]] const char* strerror_r_text(const char* text, const char*) { return text; }
// Overload resolution on strerror_r's return type picks the matching form: char* for GNU, int for
// POSIX.
[[maybe_unused]] const char* strerror_r_text(int, const char* buffer) { return buffer; }

}  // namespace

std::string system_error_text(int error_number) {
  // Zero-initialised so the text is terminated even when nothing is written into it.
  char buffer[256] = "";
  return strerror_r_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

AppError::AppError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
  // Must run after kind_ and detail_ are set, because message() reads both.
  what_ = message();
}

AppError AppError::from_errno(int error_number) { return io(system_error_text(error_number)); }

std::string AppError::code() const {
  if (kind_ == Kind::Password) {
    // A Password detail that does not start with one of the known codes falls back to
    // "PASSWORD_ERROR".
    std::string code = password_code(detail_);
    if (!code.empty()) return code;
  }
  return variant_text(kind_).code;
}

std::string AppError::message() const {
  VariantText text = variant_text(kind_);
  if (text.message_prefix == nullptr) return text.code;
  return text.message_prefix + detail_;
}

Json AppError::envelope() const {
  Json envelope = Json::object();
  envelope["code"] = code();
  envelope["message"] = message();
  return envelope;
}

}  // namespace kavri
