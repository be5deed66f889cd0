#pragma once

#include <string>

#include "base/json.h"

namespace kavri {

// Backend events for the page (for example "cache://progress"). The window forwards them to
// kavriHost.listen; the command-line bridge prints them. May be called from worker threads.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& name, const Json& payload) = 0;
};

class NullEventSink final : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {}
};

}  // namespace kavri
