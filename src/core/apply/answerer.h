#pragma once
// Rows answered a block at a time on several threads. Each thread runs its own copy of
// the network (the forward pass writes the network's scratch), answers a contiguous
// part of the block into its own text, and the parts are taken in row order, so the
// output is the same bytes for every thread count.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/pool.h"

namespace corvalo::apply {

// One thread's network and buffers.
struct Worker {
  NeuralNet* net = nullptr;
  std::unique_ptr<NeuralNet> copy;  // none for the first thread, which runs the network itself
  std::vector<float> input, answer;
  std::string text;                   // the answers of this thread's part of the block
  std::vector<size_t> ends;           // where each row's text ends in `text`
  std::vector<std::string> refusals;  // per row: why it cannot be used, or empty
};

class Answerer {
 public:
  // `threads` >= 1; a thread whose network copy cannot be made is not used.
  Answerer(NeuralNet& net, const TrainingSettings& settings, int32_t threads);
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  int32_t threads() const { return static_cast<int32_t>(workers_.size()); }

  // Answers rows 0 ... n-1: `answer(row, worker)` appends the row's text to worker.text
  // and returns why the row cannot be used (empty when it can); then `take(row, text,
  // refusal)` is called for every row in order, on the calling thread.
  using Answer = std::function<std::string(size_t row, Worker& worker)>;
  using Take = std::function<void(size_t row, std::string_view text, const std::string& refusal)>;
  void run(size_t n, const Answer& answer, const Take& take);

  // Calls `work(part, worker)` for every part 0 ... threads()-1, each on its own thread,
  // and returns when all have returned.
  using Work = std::function<void(size_t part, Worker& worker)>;
  void each(const Work& work);

 private:
  std::vector<Worker> workers_;
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace corvalo::apply
