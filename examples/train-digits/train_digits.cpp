// Opens a network file with the data files it names, trains it 50 epochs from the
// weights of seed 1 and prints the figures of the last epoch.
//   train-digits [NETWORK_FILE]   (digits.net by default)
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/random.h"
#include "core/session/commands.h"
#include "core/session/port.h"
#include "core/session/session.h"

namespace {

// What the session tells goes to standard error; it asks nothing of a program that
// cannot answer, and chooses no file.
class ErrorOutput : public corvalo::Port {
 public:
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string& caption, corvalo::Tone) override {
    std::fprintf(stderr, "train-digits: %s: %s\n", caption.c_str(), text.c_str());
  }
  std::optional<std::string> chooseFile(corvalo::FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<corvalo::Progress> progress(const std::string&) override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  using namespace corvalo;
  const std::string fileName = argc > 1 ? argv[1] : "digits.net";

  ErrorOutput port;
  Session session(&port);
  // The seed of the starting weights: the same run each time.
  session.random.fixSeed(1);
  if (!openNetwork(session, fileName)) {
    std::fprintf(stderr, "train-digits: could not open %s\n", fileName.c_str());
    return 1;
  }

  session.settings.epochs = 50u;
  const TrainResult result = train(session);
  if (!result.ran) return 1;

  const EpochFigures& f = result.last;
  std::printf("epochs %u\nRMS error %f\nmax error %f\ncorrect %u (%f %%)\n", f.epoch, f.rmsError, f.maxError, f.correct,
              f.percent);
  return 0;
}
