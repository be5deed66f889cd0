#pragma once

#include <stdexcept>
#include <string>

#include "base/json.h"

namespace kavri {

// The one error type of every command. Commands throw it; the dispatcher turns it into the
// error envelope {code, message} that the page receives.
class AppError : public std::exception {
 public:
  // The order is part of the contract with the page; do not reorder.
  enum class Kind {
    Database,
    Io,
    Image,
    Catalog,
    Cache,
    Password,
    Kiosk,
    Export,
    Credential,
    EventSequenceGap,
    SessionLocked,
    SessionNotFound,
    PhotoNotFound,
    EventTypeInvalid,
    EventPayloadInvalid,
  };

  AppError(Kind kind, std::string detail = {});

  static AppError database(std::string detail) { return {Kind::Database, std::move(detail)}; }
  static AppError io(std::string detail) { return {Kind::Io, std::move(detail)}; }
  static AppError image(std::string detail) { return {Kind::Image, std::move(detail)}; }
  static AppError catalog(std::string detail) { return {Kind::Catalog, std::move(detail)}; }
  static AppError cache(std::string detail) { return {Kind::Cache, std::move(detail)}; }
  static AppError password(std::string detail) { return {Kind::Password, std::move(detail)}; }
  static AppError kiosk(std::string detail) { return {Kind::Kiosk, std::move(detail)}; }
  static AppError export_failed(std::string detail) { return {Kind::Export, std::move(detail)}; }
  static AppError credential(std::string detail) { return {Kind::Credential, std::move(detail)}; }
  // An `Io` error from an errno value, with the system's text.
  static AppError from_errno(int error_number);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string code() const;
  std::string message() const;
  // The envelope: exactly the members `code` and `message`, in that order.
  Json envelope() const;

  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  std::string detail_;
  std::string what_;
};

// The system's text for an errno value. Thread-safe, unlike strerror: it is reached from render
// workers.
std::string system_error_text(int error_number);

}  // namespace kavri
