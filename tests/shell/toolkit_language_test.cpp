#include "window/toolkit_language.h"

#include <gtest/gtest.h>
#include <langinfo.h>

#include <glib.h>
#include <libintl.h>
#include <string>
#include <thread>

namespace kavri {
namespace {

// GTK asks its message catalogue for the file dialogs' texts on the thread that draws them. On a
// thread switched to the product's language they are Chinese, whatever this process's locale,
// and the thread's numbers keep the machine's format.
TEST(ToolkitLanguage, GtkSpeaksChineseOnTheSwitchedThreadOnly) {
  // As GTK binds its catalogue when it starts.
  bind_textdomain_codeset("gtk30", "UTF-8");
  const std::string radix_before = nl_langinfo(RADIXCHAR);
  std::thread([&] {
    ASSERT_TRUE(use_toolkit_language_on_this_thread())
        << "no zh_CN.UTF-8 locale: scripts/install-deps makes one";
    EXPECT_STREQ(g_dgettext("gtk30", "_Cancel"), "取消(_C)");
    EXPECT_STREQ(g_dgettext("gtk30", "_Open"), "打开(_O)");
    EXPECT_STREQ(g_dgettext("gtk30", "_Select"), "选择(_S)");
    EXPECT_EQ(nl_langinfo(RADIXCHAR), radix_before);
  }).join();
  // Other threads keep the machine's messages.
  EXPECT_STRNE(g_dgettext("gtk30", "_Cancel"), "取消(_C)");
}

}  // namespace
}  // namespace kavri
