#include "window/start_page.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "window/schemes.h"

namespace kavri {
namespace {

TEST(StartPage, PutsTheSchemePolicyFirstInTheHeadAndKeepsTheRest) {
  const std::string policy =
      std::string(R"(<meta http-equiv="Content-Security-Policy" content=")") +
      kContentSecurityPolicy + R"(">)";
  struct Case {
    const char* html;
    std::optional<std::string> document;
  };
  const std::vector<Case> cases = {
      // Before the inline style and the loader, so the policy covers them too.
      {"<!doctype html><html><head><style>p{}</style><script src=\"./a.js\"></script></head>"
       "<body>卡维</body></html>",
       "<!doctype html><html><head>" + policy +
           "<style>p{}</style><script src=\"./a.js\"></script></head><body>卡维</body></html>"},
      // Only the first head: a later "<head>" in the body's text is left alone.
      {"<head></head><body>&lt;head&gt; <head></body>",
       "<head>" + policy + "</head><body>&lt;head&gt; <head></body>"},
      // No head to hold the policy: the page is not loaded this way.
      {"<html><body>KAVRI</body></html>", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(start_page_document(c.html), c.document) << c.html;
  }
}

}  // namespace
}  // namespace kavri
