// Memory that runs out in the middle of a command is a status, not the end of the
// process: nothing loaded changes and the port learns of it. The allocator below fails
// every request of at least kLarge bytes while armed, which only a network's layer
// arrays make here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/formats/messages.h"
#include "core/session/commands.h"
#include "core/session/files.h"
#include "core/session/port.h"
#include "temp_dir.h"

namespace {

constexpr std::size_t kLarge = 64 * 1024;
std::atomic<bool> armed{false};

void* allocate(std::size_t size) {
  if (armed.load() && size >= kLarge) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  void* p = allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t s) { return allocateOrThrow(s); }
void* operator new[](std::size_t s) { return allocateOrThrow(s); }
void* operator new(std::size_t s, const std::nothrow_t&) noexcept { return allocate(s); }
void* operator new[](std::size_t s, const std::nothrow_t&) noexcept { return allocate(s); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvalo::test {
namespace {

class RecordingPort : public Port {
 public:
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string& caption, Tone) override {
    told.push_back(caption + ": " + text);
  }
  void outOfMemory(const std::string& text) override { outOfMemoryTexts.push_back(text); }
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string&) override { return nullptr; }
  std::vector<std::string> told;
  std::vector<std::string> outOfMemoryTexts;
};

class Armed {
 public:
  Armed() { armed = true; }
  ~Armed() { armed = false; }
};

// A 2-20000-1 network: its hidden layer's arrays are far above kLarge.
std::string wideWeights() {
  std::string text = "[layers] 3\n[layersizes] 2 20000 1\n";
  for (int n = 0; n < 20000 * 3 + 20001; ++n) text += "0 ";
  return text;
}

TEST(OutOfMemory, AWeightsFileWhoseNetworkCannotBeObtainedChangesNothing) {
  TempDir dir;
  RecordingPort port;
  Session s(&port);
  ASSERT_TRUE(
      loadWeights(s, dir.write("small.wts", "[layers] 3\n[layersizes] 2 3 1\n1 2 3 4 5 6 7 8 9 10 11 12 13\n")));
  const NeuralNet* before = s.network.get();
  const std::string wide = dir.write("wide.wts", wideWeights());
  {
    const Armed armed;
    EXPECT_FALSE(loadWeights(s, wide));
  }
  EXPECT_EQ(port.outOfMemoryTexts, std::vector<std::string>{messages::kOutOfMemory});
  EXPECT_TRUE(port.told.empty()) << port.told.front();
  EXPECT_EQ(s.network.get(), before) << "the loaded network stays";
  EXPECT_EQ(s.network->getWeights()[1][0][0], 1.0f);
  EXPECT_EQ(s.settings.layerSizes[1], 3);
  EXPECT_TRUE(s.flags.weightsReady);
  EXPECT_EQ(s.settings.weightsFile, dir.path("small.wts"));
  // With the memory back, the same file loads.
  EXPECT_TRUE(loadWeights(s, wide));
  EXPECT_EQ(s.settings.layerSizes[1], 20000);
}

TEST(OutOfMemory, ANetworkThatCannotBeBuiltIsRefusedAndNoneIsLeft) {
  RecordingPort port;
  Session s(&port);
  s.settings.layerCount = 3;
  s.settings.layerSizes[0] = 2;
  s.settings.layerSizes[1] = 20000;
  s.settings.layerSizes[2] = 1;
  {
    const Armed armed;
    EXPECT_EQ(buildNetworkIfNone(s), NetworkBuild::Refused);
  }
  EXPECT_EQ(port.outOfMemoryTexts, std::vector<std::string>{messages::kOutOfMemory});
  EXPECT_EQ(s.network, nullptr);
  EXPECT_EQ(buildNetworkIfNone(s), NetworkBuild::Built);
}

// A port that does not say otherwise tells it as an error under "ERROR".
TEST(OutOfMemory, APlainPortTellsItAsAnError) {
  class Plain : public RecordingPort {
   public:
    void outOfMemory(const std::string& text) override { Port::outOfMemory(text); }
  } port;
  Session s(&port);
  s.settings.layerCount = 3;
  s.settings.layerSizes[0] = 2;
  s.settings.layerSizes[1] = 20000;
  s.settings.layerSizes[2] = 1;
  {
    const Armed armed;
    EXPECT_EQ(buildNetworkIfNone(s), NetworkBuild::Refused);
  }
  ASSERT_EQ(port.told.size(), 1u);
  EXPECT_EQ(port.told[0], std::string("ERROR: ") + messages::kOutOfMemory);
}

}  // namespace
}  // namespace corvalo::test
