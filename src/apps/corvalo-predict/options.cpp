/*
 * Defines the command line of the program as tables and derives the parser, the help text and the
 * man page from them. parseOptions registers each row with CLI11, then copies the values found
 * into Options through the member pointer the row carries, and checks the two file arguments
 * itself. usageText and manPage walk the same rows along with the shared synopsis, description and
 * exit statuses, so a new row shows up in all three places.
 */
#include "apps/corvalo-predict/options.h"

#include <CLI/CLI.hpp>

#include "core/engine/run/run_threads.h"
#include "ui/terminal/troff.h"

#include <map>
#include <sstream>

namespace corvalo::predict {

namespace {

// This and the next two builders each set exactly one of the three member pointers. parseOptions
// tells the sorts of option apart by which one is not null.
OptionDoc onOff(std::string name, bool Options::*on, std::string text) {
  return {std::move(name), "", std::move(text), on, nullptr};
}
OptionDoc file(std::string name, std::optional<std::string> Options::*file, std::string text) {
  return {std::move(name), "FILE", std::move(text), nullptr, file};
}
OptionDoc count(std::string name, std::optional<uint32_t> Options::*count, std::string text) {
  return {std::move(name), "N", std::move(text), nullptr, nullptr, count};
}

// A whole number from 1 to kMaxRunThreads, or none.
std::optional<uint32_t> threadCount(const std::string& text) {
  // The length limit keeps std::stoul from overflowing, and the digit test refuses "-1", "+4" and
  // " 8", which it would otherwise accept. "007" passes and gives 7; "0" is stopped by the range
  // test below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return {};
  const auto n = static_cast<uint32_t>(std::stoul(text));
  if (n < 1 || n > static_cast<uint32_t>(kMaxRunThreads)) return {};
  return n;
}

const char* kSynopsis =
    "NETWORK.net [--weights FILE] INPUT [--output FILE] [--report] [--json] [--threads N] [--quiet]";

const char* kDescription =
    "Runs a trained network on new data and writes its answers; it never trains and never writes "
    "the network or weights files. INPUT is a testing file (.tst), a training file (.trn) or a CSV "
    "file laid out as the network's training CSV was, with or without its target columns. For .tst "
    "and .trn input the answers are written as the output file of Test; for CSV input as CSV: a "
    "header, then per input row the row's columns as read, one column per output in the data's own "
    "units and, for a class target, the predicted class name. Numbers in CSV read back to the same "
    "float. Rows are read a block at a time and answered in batches, so a file of any size takes the "
    "memory of the networks, a block and a batch only.";

}  // namespace

const std::vector<OptionDoc>& optionDocs() {
  // Static, so the rows keep their addresses; parseOptions uses those as map keys.
  static const std::vector<OptionDoc> docs = {
      file("--weights", &Options::weights, "read the weights from FILE instead of the network file's [WEIGHTSFILE]"),
      file("--output", &Options::output,
           "write the answers to FILE (default: standard output); FILE appears "
           "only when every row was answered"),
      onOff("--report", &Options::report, "with targets in INPUT, print the report of corvalo-train --report on them"),
      onOff("--json", &Options::json, "print the report, or the error, as one JSON object"),
      count("--threads", &Options::threads,
            "answer the rows on N threads (1 to 256; default: the CORVALO_THREADS environment variable, else "
            "every core); the answers are the same bytes for every N"),
      onOff("--skip-bad-rows", &Options::skipBadRows,
            "leave out CSV rows that cannot be used (and say how many) instead of stopping"),
      onOff("--quiet", &Options::quiet, "show no progress line (it is shown on a terminal only)"),
      onOff("--help", &Options::help, "show this help and exit"),
      onOff("--version", &Options::version, "show the version and exit"),
  };
  return docs;
}

const std::vector<ExitStatusDoc>& exitStatusDocs() {
  static const std::vector<ExitStatusDoc> docs = {
      {0, "every row was answered"},
      {1,
       "a file could not be read or written, a row was refused, or the run was interrupted; no output file "
       "is left"},
      {2, "the command line is wrong"},
  };
  return docs;
}

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  CLI::App app;
  app.set_help_flag();  // --help is one of the table's
  app.allow_extras();   // the two files and unknown names, told below in the program's words
  Options options;
  std::map<const OptionDoc*, CLI::Option*> added;
  // A row with `on` becomes a switch and the others take a value. With take_last a repeated option
  // is no error: "--threads 2 --threads 8" gives 8.
  for (const OptionDoc& o : optionDocs()) added[&o] = o.on ? app.add_flag(o.name) : app.add_option(o.name)->take_last();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    error = e.what();
    return std::nullopt;
  }
  // The keys point into one vector, so this runs in table order, not command-line order: with both
  // a bad --output and a bad --threads, --output is reported. Options not given keep their
  // defaults.
  for (const auto& [o, option] : added) {
    if (option->count() == 0) continue;
    if (o->on) {
      // `->` binds tighter than `.*`, so this is the member of `options` that the row's `on`
      // points to.
      options.*o->on = true;
      continue;
    }
    const std::string value = option->as<std::string>();
    if (o->count) {
      options.*o->count = threadCount(value);
      if (!(options.*o->count)) {
        error =
            o->name + " needs a whole number from 1 to " + std::to_string(kMaxRunThreads) + ", not \"" + value + "\"";
        return std::nullopt;
      }
      continue;
    }
    // Catches a forgotten name, as in "--weights --json", where the next option stands in its
    // place. A name with a single leading dash passes.
    if (value.empty() || value.starts_with("--")) {
      error = o->name + " needs a file name" + (value.empty() ? "" : ", not the option " + value);
      return std::nullopt;
    }
    options.*o->file = value;
  }
  // Returns before the file arguments are looked at, so --help works alone. Values were already
  // checked above, so "--help --threads 0" is still an error.
  if (options.help || options.version) return options;
  std::vector<std::string> files;
  for (const std::string& extra : app.remaining()) {
    // A lone "-" is not taken for an option and counts as a file name.
    if (extra.size() > 1 && extra[0] == '-') {
      error = "unknown option " + extra;
      return std::nullopt;
    }
    files.push_back(extra);
  }
  if (files.size() != 2) {
    error = files.size() < 2 ? "a network file and an input file are needed" : "unexpected argument " + files[2];
    return std::nullopt;
  }
  options.network = files[0];
  options.input = files[1];
  return options;
}

std::string usageText() {
  std::ostringstream out;
  out << "Usage: " << kProgram << ' ' << kSynopsis << "\n\n" << kDescription << "\n\nOptions:\n";
  for (const OptionDoc& o : optionDocs()) {
    std::string left = "  " + o.name + (o.argument.empty() ? "" : " " + o.argument);
    // Pads the left part to 24 columns, or by two spaces if it is longer: "  --threads N" has 13
    // characters and gets 11 spaces, while one of 30 would grow to 32.
    left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
    out << left << o.text << '\n';
  }
  out << "\nExit status:\n";
  for (const ExitStatusDoc& e : exitStatusDocs()) out << "  " << e.status << "  " << e.text << '\n';
  return out.str();
}

std::string manPage() {
  std::ostringstream out;
  out << ".TH CORVALO-PREDICT 1\n.SH NAME\ncorvalo\\-predict \\- run a trained Corvalo network on new data\n"
      << ".SH SYNOPSIS\n.B corvalo\\-predict\n"
      << troff(kSynopsis) << "\n.SH DESCRIPTION\n"
      << troff(kDescription) << "\n.SH OPTIONS\n";
  // A switch is set in bold with .B; an option with an argument uses .BI, which alternates bold
  // and italic. The quotes keep the space after the name inside the bold part. The table's phrases
  // have no final full stop, so it is added here.
  for (const OptionDoc& o : optionDocs()) {
    if (o.argument.empty())
      out << ".TP\n.B " << troff(o.name);
    else
      out << ".TP\n.BI \"" << troff(o.name) << " \" " << o.argument;
    out << "\n" << troff(o.text) << ".\n";
  }
  out << ".SH EXIT STATUS\n";
  for (const ExitStatusDoc& e : exitStatusDocs()) out << ".TP\n.B " << e.status << "\n" << troff(e.text) << ".\n";
  out << ".SH SEE ALSO\n.BR corvalo\\-train (1),\n.BR corvalo32 (1)\n";
  return out.str();
}

}  // namespace corvalo::predict
