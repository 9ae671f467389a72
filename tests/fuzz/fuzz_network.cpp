// libFuzzer target: the network file reader, then a write of what it read.
#include <fstream>
#include <iterator>

#include "fuzz_harness.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvalo;
  auto& h = test::harness();
  const std::string& path = h.prepare(data, size);
  // The settings as written before any read.
  static const std::string defaults = [&] {
    const std::string file = path + ".defaults";
    if (!writeNetworkFile(session.settings, file)) std::abort();
    std::string text = contents(file);
    std::remove(file.c_str());
    return text;
  }();
  if (!readNetworkFile(session, path)) {
    // Refused (a value that does not parse, or no network key): one message, and
    // nothing changed.
    if (h.platform().messages.size() != 1) std::abort();
    if (!writeNetworkFile(session.settings, path) || contents(path) != defaults) std::abort();
    return 0;
  }
  if (settings.layerCount < 2 || settings.layerCount > 7) std::abort();
  if (settings.methodName.size() > kMethodNameMax) std::abort();
  // Whatever was read can be written again.
  if (!writeNetworkFile(session.settings, path)) std::abort();
  return 0;
}
