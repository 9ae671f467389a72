#pragma once
// Running a network over an input file row by row: a file is read in blocks, each row
// answered and written as soon as it is complete, so memory holds the network, one block
// and one row, whatever the file's size.
#include <cstdint>
#include <functional>
#include <string>

#include "apps/corvalo-predict/sink.h"
#include "core/engine/neuralnet.h"
#include "core/formats/csv/scaling.h"

namespace corvalo::predict {

// The network and how data meets it: the scaling of its training CSV, or none.
struct Model {
  NeuralNet& net;
  const Scaling* scaling = nullptr;
};

// How a pass over the file went. `fault` ("FILE, line 3: ...") is empty when every row
// was answered or skipped.
struct Outcome {
  uint64_t rows = 0;
  uint64_t skipped = 0;
  bool hasTargets = false;  // the input carried target values
  bool stopped = false;     // `tick` asked to stop
  std::string fault;
};

// Called after every block with the bytes read so far and the file's size; false stops.
using Tick = std::function<bool(uint64_t done, uint64_t total, uint64_t rows)>;

// A testing (.tst) or training (.trn) file into the output file's lines ("%g" values).
Outcome answerPatterns(const std::string& fileName, const Model& model, Sink& out, const Tick& tick);

// A CSV file into CSV: the row's fields as read, the outputs in the data's own units and
// the predicted class name of each class target. With `skipBadRows` a row that cannot be
// used is counted and left out instead of ending the pass.
Outcome answerCsv(const std::string& fileName, const Model& model, Sink& out, bool skipBadRows, const Tick& tick);

}  // namespace corvalo::predict
