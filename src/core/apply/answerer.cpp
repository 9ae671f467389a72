/*
 * Spreads rows over worker threads and hands the answers back in row order. The constructor gives
 * each worker a network and buffers sized to its first and last layers; run cuts the rows into one
 * contiguous range per worker and replays the texts afterwards, while each leaves the division of
 * work to its callback. Both use the same workers, so calls on one object must not overlap.
 */
#include "core/apply/answerer.h"

#include <vector>

#include "core/engine/random.h"

namespace corvalo::apply {

namespace {

// A network of the same layers, units and parameters as `net`.
std::unique_ptr<NeuralNet> copyOf(const NeuralNet& net, const TrainingSettings& settings) {
  Random draws;  // of weights that the copied ones replace
  auto copy = std::make_unique<NeuralNet>(static_cast<ProfileInt>(net.getLayerCount()), net.getLayerSizes(),
                                          net.getMinWeight(), net.getMaxWeight(), settings, draws);
  if (!copy->isConstructed()) return nullptr;
  copy->setActivations(net.getHiddenActivation(), net.getOutputActivation());
  std::vector<float> parameters(net.parameterCount());
  net.copyParameters(parameters.data());
  copy->setParameters(parameters.data());
  return copy;
}

}  // namespace

Answerer::Answerer(NeuralNet& net, const TrainingSettings& settings, int32_t threads) {
  const auto inputs = static_cast<size_t>(net.getLayerSizes()[0]);
  const auto outputs = static_cast<size_t>(net.getLayerSizes()[net.getLayerCount() - 1]);
  for (int32_t t = 0; t < threads; ++t) {
    Worker w;
    if (t == 0) {
      w.net = &net;
    } else {
      w.copy = copyOf(net, settings);
      // The workers made so far carry on. The first needs no copy, so with `threads` >= 1 the
      // division by `parts` in run never meets zero.
      if (!w.copy) break;
      // Stays valid when `w` is moved into the vector: the move passes on ownership, the network
      // itself stays put.
      w.net = w.copy.get();
    }
    w.input.resize(inputs);
    w.answer.resize(outputs);
    workers_.push_back(std::move(w));
  }
  if (workers_.size() > 1) pool_ = std::make_unique<WorkerPool>(static_cast<int32_t>(workers_.size()));
  // The pool may have started fewer threads than asked.
  if (pool_ && pool_->threads() < static_cast<int32_t>(workers_.size()))
    workers_.resize(static_cast<size_t>(pool_->threads()));
}

void Answerer::run(size_t n, const Answer& answer, const Take& take) {
  const size_t parts = workers_.size();
  // Ten rows on four workers start at 0, 2, 5 and 7, and first(4) is 10: no gap or overlap.
  auto first = [&](size_t part) { return n * part / parts; };
  auto task = [&](int32_t part) {
    Worker& w = workers_[static_cast<size_t>(part)];
    w.text.clear();
    w.ends.clear();
    w.refusals.clear();
    for (size_t row = first(static_cast<size_t>(part)); row < first(static_cast<size_t>(part) + 1); ++row) {
      w.refusals.push_back(answer(row, w));
      w.ends.push_back(w.text.size());
    }
  };
  if (pool_)
    pool_->run(task);
  else
    task(0);
  for (size_t part = 0; part < parts; ++part) {
    const Worker& w = workers_[part];
    size_t begin = 0;
    // `ends` holds running offsets, so a row's text begins where the one before ended.
    for (size_t k = 0; k < w.ends.size(); ++k) {
      take(first(part) + k, std::string_view(w.text).substr(begin, w.ends[k] - begin), w.refusals[k]);
      begin = w.ends[k];
    }
  }
}

void Answerer::each(const Work& work) {
  auto task = [&](int32_t part) { work(static_cast<size_t>(part), workers_[static_cast<size_t>(part)]); };
  if (pool_)
    pool_->run(task);
  else
    task(0);
}

}  // namespace corvalo::apply
