/*
 * Keeps the command line's options and exit statuses as two tables and renders them twice:
 * cliUsage makes the plain help text, manOptions and manExitStatus make troff for the manual page.
 * Small helpers build an option's row and tie it to its CliOptions field by a pointer to member.
 * wrapped folds the plain text to the help width, while sentence turns a table text into a full
 * sentence for the manual. manPage copies a template and puts the generated parts where its marker
 * lines stand.
 */
#include "apps/corvalo-train/usage.h"

#include <cstdint>
#include <sstream>
#include <utility>

#include "apps/corvalo-train/options.h"
#include "core/engine/run/run_threads.h"
#include "core/install/install_paths.h"
#include "core/settings/profile.h"
#include "core/settings/ranges.h"
#include "ui/terminal/troff.h"

namespace corvalo {

// One copy for the usage and the manual page, so that the two cannot differ. It is plain text:
// cliUsage wraps it and manParagraph passes it through troff.
const std::string kCrossValidationNote =
    "Under cross-validation ([PLOTMEM] 1 in the network file) the last tenth of the training "
    "patterns is held out and measured after every epoch: the testing error. The patterns are "
    "shuffled once as the training file is loaded, the same way on every run, so the held-out "
    "tenth is the same patterns whatever --seed is; the seed changes only the weights.";

namespace {

// The table's rows by kind of value.
OptionDoc row(std::string names, std::string argument, OptionValue value, std::string text) {
  // Sets what the kinds of rows have in common. The pointer to the target field and the limits
  // keep OptionDoc's defaults until the helper for the kind fills them in.
  OptionDoc o;
  o.names = std::move(names);
  o.argument = std::move(argument);
  o.value = value;
  o.text = std::move(text);
  return o;
}
// `on` says which bool of CliOptions belongs to the option, not where one lies in memory, so the
// table can be built before there is a CliOptions object. The empty argument makes the help show
// the names alone.
OptionDoc onOff(std::string names, bool CliOptions::*on, std::string text) {
  OptionDoc o = row(std::move(names), "", OptionValue::None, std::move(text));
  o.on = on;
  return o;
}
// The limits travel with the row as numbers, apart from the text, which states them in words where
// it states them at all.
OptionDoc whole(std::string names, std::string argument, std::optional<uint32_t> CliOptions::*number, uint32_t min,
                uint32_t max, std::string text) {
  OptionDoc o = row(std::move(names), std::move(argument), OptionValue::Number, std::move(text));
  o.number = number;
  o.min = min;
  o.max = max;
  return o;
}
// Serves the options whose value is kept as a string. `value` tells the kinds apart, so a method
// token and a file name can share this helper and the same type of field.
OptionDoc named(std::string names, std::string argument, OptionValue value,
                std::optional<std::string> CliOptions::*name, std::string text) {
  OptionDoc o = row(std::move(names), std::move(argument), value, std::move(text));
  o.name = name;
  return o;
}
OptionDoc file(std::string names, std::optional<std::string> CliOptions::*name, std::string text) {
  return named(std::move(names), "FILE", OptionValue::File, name, std::move(text));
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order here is the order in both the help and the manual. Some texts spell out limits that
// the row takes from constants, such as 1 to 2000000000 for --epochs or 1 to 256 for --threads; a
// change to the constant needs the text changed with it.
const std::vector<OptionDoc>& optionDocs() {
  static const std::vector<OptionDoc> docs = {
      whole("--epochs", "N", &CliOptions::epochs, ranges::epochs.min, ranges::epochs.max,
            "epoch limit (1 to 2000000000), in place of the network file's"),
      named("--method", "TOKEN", OptionValue::Method, &CliOptions::method,
            "PATTERN, SHUFFLE, BATCH, DBD, RPROP or QUICKPROP"),
      named("--hidden-activation", "TOKEN", OptionValue::HiddenUnit, &CliOptions::hiddenActivation,
            "the hidden units: SIGMOID, TANH or RELU, in place of the network file's"),
      named("--output-activation", "TOKEN", OptionValue::OutputUnit, &CliOptions::outputActivation,
            "the output units: SIGMOID, LINEAR (squared error) or SOFTMAX (cross-entropy), in place of the "
            "network file's"),
      named("--initialization", "TOKEN", OptionValue::Initialization, &CliOptions::initialization,
            "how the weights are drawn: RANGE (uniform in -1..1), GLOROT or HE (scaled by the fan-in), in place "
            "of the network file's"),
      named("--weight-decay", "L", OptionValue::Decay, &CliOptions::weightDecay,
            "L2 weight decay (0 to 1; 0: none), in place of the network file's"),
      file("--save-weights", &CliOptions::saveWeights, "write the trained weights"),
      file("--output", &CliOptions::output, "run the testing set through the network into FILE"),
      file("--save-network", &CliOptions::saveNetwork, "write the network file, with the settings of the run"),
      file("--save-history", &CliOptions::saveHistory, "write the error history of the run as CSV"),
      file("--export-onnx", &CliOptions::exportOnnx, "write the trained network as an ONNX model"),
      file("--export-c", &CliOptions::exportC, "write it as C source (FILE and the header beside it)"),
      whole("--seed", "N", &CliOptions::seed, 0, UINT32_MAX,
            "use N instead of the clock to randomise the weights; the summary shows as seed=N the seed "
            "the starting weights were drawn from, also without this option"),
      whole("--threads", "N", &CliOptions::threads, 1, static_cast<uint32_t>(kMaxRunThreads),
            std::string("share each epoch among N threads (1 to 256; default: the CORVALO_THREADS "
                        "environment variable, else every core)") +
                (profile.workerThread ? "" : " (Corvalo16 trains on its one thread: no effect)")),
      onOff("--keep-best", &CliOptions::keepBest,
            "under cross-validation, end with the weights of the epoch with the lowest testing error"),
      whole("--patience", "N", &CliOptions::patience, 0, static_cast<uint32_t>(ranges::patience.max),
            "under cross-validation, stop after N epochs without a lower testing error (0: never)"),
      onOff("--report", &CliOptions::report,
            "after the run, report on the training set, the held-out patterns and the --report-set: "
            "errors, correct patterns, per-output errors and, for one-hot targets or the outputs of a CSV class "
            "target, the confusion matrix and precision, recall and F1 by class (named as in a CSV training file)"),
      file("--report-set", &CliOptions::reportSet,
           "a labelled set (.trn or .csv) to report on, in the units of the network's CSV training file "
           "where it has one"),
      whole("--trials", "N", &CliOptions::trials, 1, 1000000,
            "N independent runs from seeds S, S+1, ... (--seed S, default 1), one line each and a "
            "closing table"),
      whole("--jobs", "J", &CliOptions::jobs, 1, 4096,
            "trials (or runs of a sweep) at once (default: the cores available)"),
      onOff("--json", &CliOptions::json,
            "print one JSON object (summary, report, trials) instead; when the run fails, "
            "{\"error\": {\"message\", \"file\", \"status\"}} in it"),
      [] {
        // The one row whose target is a list of files, so it has no helper of its own. The lambda
        // is called on the spot, which keeps the row at its place in the table.
        OptionDoc o = row("--merge-trials", "A.json B.json ...", OptionValue::Files,
                          "the closing table of trials run apart (--trials N --json), or the ranked table of a sweep's "
                          "shards (--shard I/K --json)");
        o.files = &CliOptions::mergeTrials;
        return o;
      }(),
      named("--sweep", "KEYS", OptionValue::Text, &CliOptions::sweep,
            "run every combination of network-file keys and values, such as \"GAIN=0.1,0.3 MOMENTUM=0,0.9 "
            "LAYERDATA=64-16-10,64-32-10 TRAINING=RPROP,BATCH\", each as --trials N runs (default 1) from "
            "seeds S, S+1, ...; every value is checked as the network file's would be before the first run; "
            "a line per run, then the combinations ranked by their mean held-out error under "
            "cross-validation, else by their mean training error"),
      whole("--sweep-random", "K", &CliOptions::sweepRandom, 1, 1000000,
            "K combinations drawn instead of every one: a value of each key's list, or from a range "
            "LOW..HIGH (uniform; LOW..HIGH:log on a log scale; whole numbers when both bounds are written "
            "as such), the same for the same --seed"),
      named("--shard", "I/K", OptionValue::Text, &CliOptions::shard,
            "run only the runs I, I+K, I+2K, ... of the sweep (I from 0 to K-1), with --json a shard "
            "for --merge-trials"),
      file("--save-best", &CliOptions::saveBest,
           "write the network file of the sweep's best combination (a .net name), trained again "
           "from its best seed, with its weights beside it (the name with .wts)"),
      file("--html", &CliOptions::html,
           "write the sweep's report page: the ranked table and the error curves of the best runs (the "
           "best seed of each of the three best combinations)"),
      whole("--slurm", "K", &CliOptions::slurm, 1, 100000,
            "run nothing: write a Slurm job array of K shards of the sweep, the job that merges them "
            "and submit.sh into --slurm-dir"),
      named("--slurm-dir", "DIR", OptionValue::File, &CliOptions::slurmDir,
            "the folder of the Slurm jobs, their output and the merged table (sweep.txt, sweep.json)"),
      named("--slurm-option", "TEXT", OptionValue::Text, &CliOptions::slurmOption,
            "sbatch options for the jobs, such as \"--partition=X --time=10\""),
      onOff("-q, --quiet", &CliOptions::quiet, "no progress lines"),
      onOff("--version", &CliOptions::version, "print the version and exit"),
      onOff("-h, --help", &CliOptions::help, "print the usage and exit"),
  };
  return docs;
}

// The texts begin in lower case and end without a full stop, as in the option table: the usage
// prints them as they are and sentence() completes them for the manual.
const std::vector<ExitStatusDoc>& exitStatusDocs() {
  static const std::vector<ExitStatusDoc> docs = {
      {0,
       "the run ended (at its epoch limit, at its goal, or on Ctrl-C, SIGTERM or SIGHUP, after saving what "
       "was asked), or --help or --version"},
      {1,
       "a file (or standard output) could not be read or written, its content was refused, the run diverged (its RMS "
       "error is no longer a number: nothing but the error history is saved) or a trial gave no "
       "result"},
      {2,
       "a usage error: an unknown or repeated option, a value out of its range, an output that is "
       "one file with another output or with a file the run reads, a --sweep KEYS that is refused"},
  };
  return docs;
}

namespace {

// wrapped counts the indent within this width, so option texts have 79 - 23 = 56 characters to a
// line.
constexpr size_t kWidth = 79;   // of a help line
constexpr size_t kColumn = 23;  // where an option's text starts

// `text` in lines of at most kWidth characters, each after `indent` spaces but the
// first, which follows `first` (a text of at most indent characters, or a line of its
// own when longer).
std::string wrapped(const std::string& first, const std::string& text, size_t indent) {
  std::string out = first;
  // "  -h, --help" has 12 characters and gets 11 spaces to reach column 23; "  --initialization
  // TOKEN" has 24, so its text starts on the next line. Exactly 23 breaks too, as no space would
  // be left between the two. An empty first text must skip this branch: with indent 0 it would put
  // a blank line before the paragraph.
  if (!out.empty() && out.size() >= indent)
    out.append("\n").append(indent, ' ');
  else
    out += std::string(indent - out.size(), ' ');
  size_t column = indent;
  // Reading by words drops the spacing of the source text: runs of blanks and line breaks become
  // single spaces.
  std::istringstream words(text);
  std::string word;
  bool lineStart = true;
  while (words >> word) {
    // The 1 is the space before the word. At column 70 a word of 8 characters still fits (70 + 1 +
    // 8 = 79) and one of 9 moves to the next line. A word wider than the line is never split, and
    // lineStart keeps it from leaving an empty line before it.
    if (!lineStart && column + 1 + word.size() > kWidth) {
      out.append("\n").append(indent, ' ');
      column = indent;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineStart = false;
  }
  return out + "\n";
}


// "epoch limit (...)" -> "Epoch limit (...)."
std::string sentence(std::string text) {
  // Changes just a plain a to z, so texts that open with a token or a capital, such as "PATTERN,
  // SHUFFLE" or "L2 weight decay", stay as they are. The full stop is added without a look at the
  // end, so a table text must not bring its own.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

}  // namespace

// Everything about options and statuses comes from the tables, so a new row shows up here and in
// the manual without a change to this function.
std::string cliUsage() {
  std::string text = std::string("usage: ") + kCliName + " NETWORK.net [options]\n" + "       " + kCliName +
                     " --merge-trials A.json B.json ...\n\n";
  // An empty first text and indent 0 make wrapped fold a plain paragraph from the left margin.
  text += wrapped("",
                  "Opens the network file with the training, weights and testing files it names, trains "
                  "until a stop condition of the run (or Ctrl-C, SIGTERM or SIGHUP) and prints one summary line.",
                  0);
  text.append("\n").append(wrapped("", kCrossValidationNote, 0));
  text += "\noptions:\n";
  for (const OptionDoc& o : optionDocs())
    text += wrapped("  " + o.names + (o.argument.empty() ? "" : " " + o.argument), o.text, kColumn);
  text += "\nexit status:\n";
  // "  0" takes 3 characters and is padded to 5, so the texts line up two spaces after a one-digit
  // status.
  for (const ExitStatusDoc& e : exitStatusDocs()) text += wrapped("  " + std::to_string(e.status), e.text, 5);
  // The line is left out when no examples folder is known, so that the help does not end in an
  // empty path.
  const std::string examples = examplesFolder();
  if (!examples.empty()) text += "\nexamples: " + examples + "\n";
  return text;
}

// Writes a .TP entry for an option: the line after the request is the tag, the next one the
// indented text. Names and texts go through troff before the font marks are put around them, so
// that the marks themselves are not escaped.
std::string manOptions() {
  std::string out;
  for (const OptionDoc& o : optionDocs()) {
    out += ".TP\n";
    std::string names;
    std::istringstream parts(o.names);
    std::string name;
    // "-q, --quiet" splits into "-q" and " --quiet"; the leading blank is dropped, and the names
    // are joined again with a comma outside the bold type.
    while (std::getline(parts, name, ',')) {
      if (!name.empty() && name[0] == ' ') name.erase(0, 1);
      names += (names.empty() ? "" : ", ") + std::string("\\fB") + troff(name) + "\\fR";
    }
    if (!o.argument.empty()) names += " \\fI" + troff(o.argument) + "\\fR";
    out += names + "\n" + troff(sentence(o.text)) + "\n";
  }
  return out;
}

// Same .TP layout as the options, with the status in bold by the .B request instead of font marks
// within the line.
std::string manExitStatus() {
  std::string out;
  for (const ExitStatusDoc& e : exitStatusDocs())
    out += ".TP\n.B " + std::to_string(e.status) + "\n" + troff(sentence(e.text)) + "\n";
  return out;
}

std::string manParagraph(const std::string& text) { return ".PP\n" + troff(text) + "\n"; }

// Fills the template line by line. A marker has to be the whole line, character for character:
// with a trailing space or a carriage return it would be copied like other text, and as a troff
// comment it would leave no trace on the page where the section is absent. Lines that are not
// markers pass unescaped, since the template is troff already. The result ends in a newline even
// if the template's last line did not.
std::string manPage(const std::string& templateText) {
  std::string out;
  std::istringstream lines(templateText);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == ".\\\" written here: options")
      out += manOptions();
    else if (line == ".\\\" written here: exit status")
      out += manExitStatus();
    else if (line == ".\\\" written here: cross-validation")
      out += manParagraph(kCrossValidationNote);
    else
      out += line + "\n";
  }
  return out;
}

}  // namespace corvalo
