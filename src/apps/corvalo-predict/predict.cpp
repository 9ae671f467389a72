/*
 * Answers one input file with a trained network and returns 0 or 1 as the exit status. runPredict
 * loads the network file, the scaling and the weights into one Session, in that order, checks that
 * scaling and weights agree in size, and passes the input through apply::answerFile into a sink.
 * The sink is committed only once the pass and any report have succeeded, so a step added between
 * them must also return before the commit when it fails. Failures leave through failed(), which
 * adds the JSON error object when asked. The signal handler reaches the pass through stopSignal,
 * which the tick callback reads after each call to the progress line.
 */
#include "apps/corvalo-predict/predict.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "apps/corvalo-predict/cli_port.h"
#include "core/apply/apply.h"
#include "core/engine/run/run_threads.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/file_error.h"
#include "core/report/report_json.h"
#include "core/session/commands.h"
#include "core/session/csv_files.h"
#include "core/session/files.h"
#include "core/session/session.h"

namespace corvalo::predict {

namespace {

// Ctrl-C, SIGTERM and SIGHUP stop the pass after the block under way.
std::atomic<int> stopSignal{0};
// Only stores the number, because very little else is allowed inside a signal handler. The number
// is kept, not just a flag, since runPredict words its message by it: "interrupted" for SIGINT,
// "terminated" for the others.
extern "C" void onStopSignal(int signal) { stopSignal.store(signal); }

void catchStopSignals() {
  // The zeroed sa_flags leave SA_RESTART off, so a blocked read returns early when a signal
  // arrives instead of resuming and delaying the stop.
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

// Why a file cannot be read; empty when it can be opened.
std::string unreadable(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  // On Linux fopen opens a folder for reading without complaint, and only a later read would fail,
  // so folders are told apart here. With the error_code overload a failed query counts as "no
  // folder" and does not throw.
  if (std::error_code ec; std::filesystem::is_directory(fileName, ec)) return "it is a folder";
  return {};
}

// A network trained on a CSV file but saved without its scale file: the scaling is the
// training file's, read as training reads it (the file is read whole, once). False
// (after saying why) when it cannot be read.
bool scalingFromTraining(Session& session, CliPort& port) {
  const std::string& file = session.settings.trainingFile;
  CsvRequest request = csvTrainingRequest(session.settings);
  request.threads = session.threads;
  CsvResult result = readCsv(file, request);
  // Fault brings a reason in result.fault; any other status but Ok is told without one.
  if (result.status != CsvResult::Status::Ok) {
    port.error("the network was trained on " + file + ", which has no scale file beside the network file and " +
               (result.status == CsvResult::Status::Fault ? "cannot be used: " + result.fault
                                                          : std::string("cannot be read")));
    return false;
  }
  session.currentScaling = std::move(result.scaling);
  return true;
}

// "N rows, P %" on a terminal, a few times a second.
class ProgressLine {
 public:
  // Standard error that goes to a file or a pipe gets no progress line, whatever the caller asks
  // for.
  explicit ProgressLine(bool shown) : shown_(shown && isatty(STDERR_FILENO)) {}
  ~ProgressLine() { clear(); }
  // Takes the line away, so that what follows starts on a clean line.
  void clear() {
    // Returns to the line's start, writes 60 blanks over it and returns again. A progress text
    // longer than 60 columns would leave its tail on the screen.
    if (drawn_) std::fprintf(stderr, "\r%*s\r", 60, "");
    drawn_ = false;
  }
  void show(uint64_t done, uint64_t total, uint64_t rows) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once; later ones are dropped until 200 ms have passed, which gives
    // at most five updates a second.
    if (drawn_ && now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    drawn_ = true;
    // A total of 0 gives 0 and avoids the division, and a count at or past the total gives 100.
    // For example, 512 of 2048 bytes gives 51200 / 2048 = 25.
    const int percent = total == 0 ? 0 : static_cast<int>(done >= total ? 100 : done * 100 / total);
    std::fprintf(stderr, "\r%s: %llu rows, %d %%", kProgram, static_cast<unsigned long long>(rows), percent);
  }

 private:
  bool shown_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// What --json and --report print: on standard output when the answers go to a file,
// else on standard error, so that they never mix with the answers.
std::FILE* reportStream(const Options& options) { return options.output ? stdout : stderr; }

// An empty text means that the step which failed has already told the port why. The JSON message
// comes from the port's first error in either case, so it can be an earlier one than text.
int failed(const Options& options, CliPort& port, const std::string& text, const std::string& file) {
  if (!text.empty()) port.error(text);
  if (options.json) {
    const std::string message = port.firstError().value_or("ended with status 1");
    const nlohmann::json error = {{"error",
                                   {{"message", message},
                                    {"file", file.empty() ? nlohmann::json(nullptr) : nlohmann::json(file)},
                                    {"status", 1}}}};
    std::fprintf(reportStream(options), "%s\n", error.dump().c_str());
  }
  return 1;
}

}  // namespace

int runPredict(const Options& options) {
  CliPort port;
  Session session(&port);
  const std::string network = fullPath(options.network);
  const std::string input = fullPath(options.input);

  if (const std::string why = unreadable(network); !why.empty())
    return failed(options, port, "cannot read " + network + ": " + why, network);
  // The port's own error is preferred, as it is more exact; the general sentence is used only when
  // none was reported.
  if (!readNetworkFile(session, network))
    return failed(options, port, port.firstError() ? "" : network + " is no network file", network);
  readScaleBeside(session, network);
  if (!session.currentScaling && isCsvFileName(session.settings.trainingFile))
    if (!scalingFromTraining(session, port)) return failed(options, port, "", session.settings.trainingFile);

  // A file given with --weights wins over the one the network file names.
  const std::string weights = options.weights ? fullPath(*options.weights) : session.settings.weightsFile;
  if (weights.empty())
    return failed(options, port, network + " names no weights file ([WEIGHTSFILE]); give one with --weights", network);
  if (const std::string why = unreadable(weights); !why.empty())
    return failed(options, port, "cannot read " + weights + ": " + why, weights);
  if (!loadWeights(session, weights) || !session.network)
    return failed(options, port, port.firstError() ? "" : "cannot read the weights " + weights, weights);

  NeuralNet& net = *session.network;
  const int32_t nIn = net.getLayerSizes()[0], nOut = net.getLayerSizes()[net.getLayerCount() - 1];
  // Points into the session, which therefore has to outlive the model built below. Null means that
  // there is no scaling, and the size check is skipped.
  const Scaling* scaling = session.currentScaling ? &*session.currentScaling : nullptr;
  if (scaling &&
      (scaling->inputColumns.size() != static_cast<size_t>(nIn) || scaling->outputCount() != static_cast<size_t>(nOut)))
    return failed(options, port,
                  "the weights " + weights + " have " + std::to_string(nIn) + " inputs and " + std::to_string(nOut) +
                      " outputs; the scale file of " + network + " has " +
                      std::to_string(scaling->inputColumns.size()) + " and " + std::to_string(scaling->outputCount()),
                  weights);

  apply::Sink out;
  const std::string output = options.output ? fullPath(*options.output) : std::string();
  // nullopt selects standard output.
  if (!out.open(options.output ? std::optional<std::string>(output) : std::nullopt)) {
    const auto failure = out.error();
    return failed(options, port, "cannot write " + output + (failure ? ": " + failure->reason : ""), output);
  }

  // Until here a signal ends the program at once by its default action; from here on the pass has
  // to notice it through the tick.
  catchStopSignals();
  ProgressLine progress(!options.quiet);
  apply::Options answering;
  answering.skipBadRows = options.skipBadRows;
  // The callback holds references to locals of this function, so it must not be kept beyond the
  // answerFile call.
  answering.tick = [&](uint64_t done, uint64_t total, uint64_t rows) {
    progress.show(done, total, rows);
    return stopSignal.load() == 0;
  };
  if (!options.threads && !options.quiet)
    if (const std::string warning = ignoredThreadsWarning(); !warning.empty()) port.warning(warning);
  const apply::Model model{net, session.settings, scaling,
                           options.threads ? static_cast<int32_t>(*options.threads) : session.threads};
  const apply::Outcome outcome = apply::answerFile(input, model, out, answering);
  progress.clear();
  // A signal that came during a read ends the read short: that too is a stop.
  if (outcome.stopped || stopSignal.load() != 0)
    return failed(options, port,
                  std::string(stopSignal.load() == SIGINT ? "interrupted" : "terminated") + "; " +
                      (options.output ? output + " was not written" : "the output is incomplete"),
                  input);
  if (!outcome.fault.empty()) return failed(options, port, outcome.fault, input);

  std::optional<SetReport> report;
  if (options.report) {
    // Whether the input has targets is known only after the pass, so this cannot be refused
    // earlier.
    if (!outcome.hasTargets)
      return failed(options, port, "--report needs target values; " + input + " has none", input);
    report = reportOnFile(session, input);
    if (!report) return failed(options, port, "", input);
  }
  if (!out.commit()) {
    const auto failure = out.error();
    const std::string target = options.output ? output : std::string("standard output");
    return failed(options, port, "cannot write " + target + (failure ? ": " + failure->reason : ""), output);
  }
  // outcome.rows does not include the skipped rows, hence the sum: 3 skipped and 97 answered read
  // "3 of 100".
  if (outcome.skipped > 0)
    port.warning("skipped " + std::to_string(outcome.skipped) + " of " +
                 std::to_string(outcome.skipped + outcome.rows) + " rows of " + input + " that cannot be used");
  // With both --json and --report the figures go into the JSON object and the text report is not
  // printed.
  if (options.json) {
    // The object of corvalo-train's --report (the weights were read, so no seed), with
    // the rows answered and skipped.
    nlohmann::json doc = report ? reportJson({*report}, std::nullopt) : nlohmann::json::object();
    doc["rows"] = outcome.rows;
    doc["skipped"] = outcome.skipped;
    std::fprintf(reportStream(options), "%s\n", doc.dump().c_str());
  } else if (report) {
    std::fputs(formatReport({*report}).c_str(), reportStream(options));
  }
  return 0;
}

}  // namespace corvalo::predict
