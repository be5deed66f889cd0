#include "platform/gtk/compositing.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
    for (const char* detect : {static_cast<const char*>(nullptr), "", "auto"}) {
      CompositingChoice choice = choose_compositing(detect, [&] { return c.renderer; });
      EXPECT_EQ(choice.compositing, c.expected) << c.renderer.value_or("(none)");
      EXPECT_EQ(choice.renderer, c.renderer.value_or(""));
    }
  }
}

TEST(Compositing, TheOverrideWinsWithoutAskingTheRenderer) {
  int probes = 0;
  auto probe = [&]() -> std::optional<std::string> {
    ++probes;
    return "NVIDIA GeForce GTX 1650/PCIe/SSE2";
  };
  EXPECT_EQ(choose_compositing("off", probe).compositing, Compositing::Off);
  auto software = [&]() -> std::optional<std::string> {
    ++probes;
    return "llvmpipe (LLVM 15.0.6, 256 bits)";
  };
  EXPECT_EQ(choose_compositing("on", software).compositing, Compositing::On);
  EXPECT_EQ(probes, 0);
}

TEST(Compositing, AnUnknownOverrideIsRefusedWithTheAcceptedValues) {
  for (const char* value : {"yes", "ON", "1", " on"}) {
    try {
      choose_compositing(value, [] { return std::optional<std::string>("softpipe"); });
      ADD_FAILURE() << value << " was accepted";
    } catch (const CompositingSettingError& error) {
      EXPECT_EQ(std::string(error.what()),
                std::string("KAVRI_COMPOSITING must be on, off or auto, not \"") + value + "\"");
    }
  }
}

}  // namespace
}  // namespace kavri
