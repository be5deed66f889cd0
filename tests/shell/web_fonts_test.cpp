/*
 * Tests the fontconfig file written for the web process: which system rule files it keeps by name,
 * how it includes them, that lookups under it find the same fonts as the system configuration, and
 * how use_web_font_config writes the file and sets FONTCONFIG_FILE. Lookups call fontconfig
 * directly: load() builds a configuration and font_for() follows the web view's fallback on it.
 * The folder tests run in a fresh temporary directory, with FONTCONFIG_FILE and FONTCONFIG_PATH
 * cleared for each test and restored afterwards.
 */
#include "window/web_fonts.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kavri {
namespace {

namespace fs = std::filesystem;

TEST(WebFonts, KeepsFoldersRenderingAndOwnFilesButNotTheLongFamilyLists) {
  struct Case {
    const char* name;
    bool kept;
  };
  // Kept are numbered rules for folders, hinting, filtering, user and local files, CJK, bitmaps
  // and synthetic styles. Refused are the numbered family lists and any name without a two-digit
  // prefix or a plain .conf ending, such as a .dpkg-old copy.
  const std::vector<Case> cases = {
      {"05-reset-dirs-sample.conf", true},
      {"10-hinting-slight.conf", true},
      {"11-lcdfilter-default.conf", true},
      {"20-unhint-small-vera.conf", true},
      {"30-metric-aliases.conf", false},
      {"45-latin.conf", false},
      {"49-sansserif.conf", false},
      {"50-user.conf", true},
      {"51-local.conf", true},
      {"60-latin.conf", false},
      {"65-nonlatin.conf", false},
      {"69-unifont.conf", false},
      {"70-fonts-noto-cjk.conf", true},
      {"70-no-bitmaps.conf", true},
      {"90-synthetic.conf", true},
      {"README", false},
      {"9-single-digit.conf", false},
      {"10-hinting-slight.conf.dpkg-old", false},
      {"ab-letters.conf", false},
      {".conf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(keeps_system_font_rules(c.name), c.kept) << c.name;
}

TEST(WebFonts, IncludesKeptFilesInNameOrderWithTheirPathsEscaped) {
  // The names arrive out of order and include 60-latin.conf, which must be dropped; the folder
  // holds an ampersand to show the XML escaping.
  const std::string config =
      web_font_config("/etc/a&b", {"90-synthetic.conf", "60-latin.conf", "10-hinting.conf"});
  const auto first = config.find("<include ignore_missing=\"yes\">/etc/a&amp;b/10-hinting.conf");
  const auto second = config.find("<include ignore_missing=\"yes\">/etc/a&amp;b/90-synthetic.conf");
  ASSERT_NE(first, std::string::npos) << config;
  ASSERT_NE(second, std::string::npos) << config;
  // Inclusion follows name order (10 before 90), not the order the names were passed in.
  EXPECT_LT(first, second);
  EXPECT_EQ(config.find("60-latin"), std::string::npos);
}

using Config = std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)>;

Config load(const std::optional<std::string>& text) {
  Config config(FcConfigCreate(), &FcConfigDestroy);
  // A null file name makes fontconfig load the default system configuration; given text is parsed
  // from memory instead, with complaints on (FcTrue).
  const bool loaded =
      text ? FcConfigParseAndLoadFromMemory(config.get(),
                                            reinterpret_cast<const FcChar8*>(text->c_str()), FcTrue)
           : FcConfigParseAndLoad(config.get(), nullptr, FcTrue);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(FcConfigBuildFonts(config.get()));
  return config;
}

// The family of the first font that `config` offers for `character` in text of the family
// `family` and the language `lang`, as the web view's fallback finds it: sorted by the pattern,
// then the first that has the character.
std::string font_for(FcConfig* config, const char* family, const char* lang, FcChar32 character) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  // This step applies the configuration's pattern rules, such as aliases and language preferences,
  // before fontconfig's defaults fill in the rest. It is where the two configurations could
  // differ.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // The sort is untrimmed, so every font comes back in preference order; the loop then takes the
  // first whose charset holds the character.
  FcFontSet* fonts = FcFontSort(config, pattern, FcFalse, nullptr, &result);
  std::string found = "(none)";
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcCharSet* characters = nullptr;
    FcChar8* name = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch &&
        FcCharSetHasChar(characters, character) &&
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch) {
      found = reinterpret_cast<const char*>(name);
      break;
    }
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcPatternDestroy(pattern);
  return found;
}

// Every character the page may show (its Chinese, Latin, digits, symbols, and names in other
// scripts) finds a font, and the same one it finds under the system's own configuration.
TEST(WebFonts, EveryCharacterFindsTheFontTheSystemConfigurationFinds) {
  const Config system = load(std::nullopt);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kSystemFontRules)) {
    names.push_back(entry.path().filename().string());
  }
  // Every file in the rule folder is offered, and web_font_config leaves out those it does not
  // keep, as it did 60-latin.conf above.
  const Config own = load(web_font_config(kSystemFontRules, names));
  const std::vector<FcChar32> characters = {
      U'选', U'片', U'A', U'g', U'7', U'%', U'→', U'✓', U'·', U'€', U'é', U'Ж', U'Ω', U'あ', U'한',
  };
  // The page's families, the generic ones, and the toolkit's own ("Sans" of GTK's "Sans 10").
  for (const char* family : {"Inter", "Noto Sans CJK SC", "PingFang SC", "system-ui", "sans-serif",
                             "monospace", "serif", "Sans", "Monospace", "Cantarell"}) {
    for (const char* lang : {"zh-cn", "zh-tw", "ja", "en"}) {
      for (FcChar32 character : characters) {
        const std::string expected = font_for(system.get(), family, lang, character);
        // Each of the 10 × 4 × 15 combinations must find some font on this machine before the two
        // configurations are compared.
        EXPECT_NE(expected, "(none)") << family << " " << lang << " U+" << std::hex << character;
        EXPECT_EQ(font_for(own.get(), family, lang, character), expected)
            << family << " " << lang << " U+" << std::hex << character;
      }
    }
  }
}

// Clears one environment variable for its lifetime and, on destruction, restores its earlier value
// or its absence; copying is deleted so the restore happens once.
struct Environment {
  explicit Environment(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
    unsetenv(name);  // NOLINT(concurrency-mt-unsafe)
  }
  ~Environment() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
    } else {
      unsetenv(name_);  // NOLINT(concurrency-mt-unsafe)
    }
  }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WebFontsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in this buffer in place, so `pattern` then names the created folder.
    char pattern[] = "/tmp/kavri-web-fonts-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  // As members, these leave each test starting with both variables unset, whatever the shell set,
  // and restore them afterwards.
  Environment file_{"FONTCONFIG_FILE"};
  Environment path_{"FONTCONFIG_PATH"};
};

TEST_F(WebFontsFolder, WritesTheFileOnceAndPointsTheWebProcessAtIt) {
  const fs::path dir = root_ / "data" / "web-fonts";
  // The "data" parent does not exist yet; the call creates the whole path and returns it.
  ASSERT_EQ(use_web_font_config(dir), dir);
  const fs::path file = dir / "fonts.conf";
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), file.string());
  const std::string written = read(file);
  EXPECT_NE(written.find("<fontconfig>"), std::string::npos);

  // At the next start an unchanged file is left as it is (no write, no sync); another is
  // replaced.
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  unsetenv("FONTCONFIG_FILE");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(use_web_font_config(dir), dir);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  // An unchanged inode shows the file was not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Other content is written so the next call finds a file that differs from what it writes.
  std::ofstream(file) << "<fontconfig></fontconfig>";
  unsetenv("FONTCONFIG_FILE");  // NOLINT(concurrency-mt-unsafe)
  ASSERT_EQ(use_web_font_config(dir), dir);
  EXPECT_EQ(read(file), written);

  // A restart in place inherits the setting: the file is still ours and still shown to the
  // sandbox.
  ASSERT_EQ(use_web_font_config(dir), dir);
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), file.string());
}

TEST_F(WebFontsFolder, AConfigurationChosenByTheEnvironmentStays) {
  for (const char* variable : {"FONTCONFIG_FILE", "FONTCONFIG_PATH"}) {
    setenv(variable, "/etc/fonts/chosen", 1);  // NOLINT(concurrency-mt-unsafe)
    // Either variable set elsewhere makes the call step aside: it returns an empty path and leaves
    // the variable untouched.
    EXPECT_EQ(use_web_font_config(root_ / "web-fonts"), fs::path()) << variable;
    EXPECT_STREQ(std::getenv(variable), "/etc/fonts/chosen");
    unsetenv(variable);  // NOLINT(concurrency-mt-unsafe)
  }
  EXPECT_FALSE(fs::exists(root_ / "web-fonts"));
}

TEST_F(WebFontsFolder, AFolderThatCannotBeMadeLeavesTheSystemConfigurationInForce) {
  // A regular file where the folder's parent should be makes creating the folder fail.
  std::ofstream(root_ / "taken") << "a file where the folder's parent should be";
  EXPECT_EQ(use_web_font_config(root_ / "taken" / "web-fonts"), fs::path());
  // On failure FONTCONFIG_FILE stays unset, so the web process falls back to the system
  // configuration.
  EXPECT_EQ(std::getenv("FONTCONFIG_FILE"), nullptr);
}

}  // namespace
}  // namespace kavri
