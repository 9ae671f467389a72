#pragma once
// Running a network over an input file: a file is read in blocks and its rows answered
// a batch at a time (on several threads) and written in order, so memory holds the
// networks, one block and one batch, whatever the file's size.
#include <cstdint>
#include <functional>
#include <string>

#include "core/apply/sink.h"
#include "core/engine/neuralnet.h"
#include "core/formats/csv/scaling.h"

namespace corvalo::apply {

// The network and how data meets it: the scaling of its training CSV, or none; the
// threads that share the answers (each with a copy of the network).
struct Model {
  NeuralNet& net;
  const TrainingSettings& settings;  // the network's owner's, outliving the pass
  const Scaling* scaling = nullptr;
  int32_t threads = 1;
};

// How a pass over the file went. `fault` ("FILE, line 3: ...") is empty when every row
// was answered or skipped; `line` and `reason` are its parts, for a front end that names
// the file in its own words (`line` 0: the fault is not about one line, and `reason`
// names the file itself).
struct Outcome {
  uint64_t rows = 0;
  uint64_t skipped = 0;
  bool hasTargets = false;  // the input carried target values
  bool stopped = false;     // `tick` asked to stop
  std::string fault;
  uint64_t line = 0;
  std::string reason;
  std::string readError;  // the system's reason when the file could not be read (fault says so too)
};

// Called after every block with the bytes read so far and the file's size; false stops.
using Tick = std::function<bool(uint64_t done, uint64_t total, uint64_t rows)>;

// How a file is answered: `shown` names it in the texts of a fault (empty: the name it
// is read by); with `skipBadRows` a row that cannot be used is counted and left out
// instead of ending the pass.
struct Options {
  std::string shown;
  bool skipBadRows = false;
  Tick tick;
  // The text of whole rows of a CSV file that one thread takes at a time (0: 64 KiB).
  size_t blockBytes = 0;
};

// A testing (.tst) or training (.trn) file into the output file's lines ("%g" values).
Outcome answerPatterns(const std::string& fileName, const Model& model, Sink& out, const Options& options);

// A CSV file into CSV: the row's fields as read, the outputs in the data's own units and
// the predicted class name of each class target.
Outcome answerCsv(const std::string& fileName, const Model& model, Sink& out, const Options& options);

}  // namespace corvalo::apply
