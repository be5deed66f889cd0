#include "window/compositing.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace kavri {
namespace {

// Renderer strings as the drivers report them.
TEST(Compositing, HardwareRenderersTurnItOnSoftwareAndMissingOnesOff) {
  struct Case {
    std::optional<std::string> renderer;
    Compositing expected;
  };
  const std::vector<Case> cases = {
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", Compositing::On},
      {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)",
       Compositing::On},
      {"NVIDIA GeForce GTX 1650/PCIe/SSE2", Compositing::On},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", Compositing::Off},
      {"softpipe", Compositing::Off},
      {"Software Rasterizer", Compositing::Off},
      {"Google SwiftShader", Compositing::Off},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", Compositing::Off},
      {"D3D12 (Microsoft Basic Render Driver)", Compositing::Off},
      {std::nullopt, Compositing::Off},  // no OpenGL at all
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compositing_for(c.renderer), c.expected) << c.renderer.value_or("(none)");
  }
}

TEST(Compositing, SupportsOverrideForcesEitherWayOrAsksForDetection) {
  EXPECT_EQ(compositing_override("on"), Compositing::On);
  EXPECT_EQ(compositing_override("off"), Compositing::Off);
  for (const char* detect : {static_cast<const char*>(nullptr), "", "auto"}) {
    EXPECT_EQ(compositing_override(detect), std::nullopt) << (detect ? detect : "(unset)");
  }
}

TEST(Compositing, AnUnknownOverrideIsRefusedWithTheAcceptedValues) {
  for (const char* value : {"yes", "ON", "1", " on"}) {
    try {
      compositing_override(value);
      ADD_FAILURE() << value << " was accepted";
    } catch (const CompositingSettingError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("KAVRI_COMPOSITING must be on, off or auto, not \"") + value + "\"");
    }
  }
}

// Xvfb has only Mesa's software renderer: the probe must find it, through EGL on the display,
// as WebKit would, and leave compositing off. KAVRI_PROBE_DISPLAY names such a display
// (ctest's shell_renderer_probe starts one); a developer's own display may have a GPU.
TEST(RendererProbe, FindsTheSoftwareRendererOfXvfb) {
  const char* display = std::getenv("KAVRI_PROBE_DISPLAY");
  if (display == nullptr) GTEST_SKIP() << "KAVRI_PROBE_DISPLAY names no Xvfb display";
  std::optional<std::string> renderer = probe_gl_renderer(display);
  ASSERT_TRUE(renderer.has_value());
  EXPECT_TRUE(is_software_renderer(*renderer)) << *renderer;
  EXPECT_EQ(compositing_for(renderer), Compositing::Off);
}

// The policy of the last probe is applied at the next start; anything but its own two texts
// (a missing, empty or foreign file) means "probe now".
TEST(RendererMemory, KeepsThePolicyAndIgnoresAnythingElse) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kavri-compositing-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "compositing";
  EXPECT_EQ(read_remembered_compositing(file), std::nullopt);
  for (Compositing policy : {Compositing::On, Compositing::Off}) {
    remember_compositing(file, policy);
    EXPECT_EQ(read_remembered_compositing(file), policy);
  }
  for (const char* foreign : {"", "on", "ON\n", "off\nmore\n"}) {
    std::ofstream(file, std::ios::trunc) << foreign;
    EXPECT_EQ(read_remembered_compositing(file), std::nullopt) << foreign;
  }
  // A memory that cannot be written changes nothing and throws nothing.
  remember_compositing(dir / "missing" / "compositing", Compositing::On);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::filesystem::remove_all(dir);
}

// Whatever stands in the memory's place is refused at once, so that the start never waits on it:
// a FIFO (whose plain open blocks), a link to an endless device, a huge file; a link to a good
// memory is refused too, and a good memory beside them still counts.
TEST(RendererMemory, RefusesAnythingButASmallRegularFileAtOnce) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("kavri-compositing-odd-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path good = dir / "good";
  remember_compositing(good, Compositing::On);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::optional<Compositing> expected;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const auto& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, std::nullopt},
      {"a link to /dev/zero",
       [](const auto& path) { std::filesystem::create_symlink("/dev/zero", path); }, std::nullopt},
      {"a link to a good memory",
       [&](const auto& path) { std::filesystem::create_symlink(good, path); }, std::nullopt},
      // Sparse: a gigabyte long without taking the disk's room or time.
      {"a 1 GiB file",
       [](const auto& path) {
         std::ofstream(path) << "on\n";
         std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
       },
       std::nullopt},
      {"a good memory", [](const auto& path) { std::ofstream(path) << "off\n"; }, Compositing::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "compositing";
    std::filesystem::remove(file);
    c.make(file);
    EXPECT_EQ(read_remembered_compositing(file), c.expected);
  }
  std::filesystem::remove_all(dir);
}

TEST(RendererProbe, ADisplayThatCannotBeOpenedHasNoRenderer) {
  EXPECT_EQ(probe_gl_renderer("127.0.0.1:4711.0"), std::nullopt);
}

}  // namespace
}  // namespace kavri
