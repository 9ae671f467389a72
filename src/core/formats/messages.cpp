#include "core/formats/messages.h"

#include <cstdarg>
#include <cstdio>

#include "core/formats/file_names.h"
#include "core/settings/profile.h"

namespace corvalo::messages {

namespace {

// The attribute lets the compiler check the arguments of each call against the format text. It
// stands on a declaration of its own because it may not follow the parameter list of a definition.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Runs vsnprintf twice: the first pass only measures, the second writes into a string of that
// size. An empty result or an encoding error (n of 0 or below) gives an empty string.
std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // A pass uses up its va_list, so the measuring pass gets a copy and the writing pass the
  // untouched original.
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The size counts the closing NUL, which lands on the string's own terminator. With out.size()
    // alone the last character would be cut off.
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

using ull = unsigned long long;

// Gives the bare name or, after nameFilesByPath(true), the absolute path, with control characters
// escaped and a long name shortened. It is for texts only and cannot serve to open the file.
std::string title(const std::string& file) { return messageFileName(file); }

// The Problem keeps the file name as it was given, while the texts carry the form from title(). No
// system error is set here; functions that have one assign fileError to the finished Problem.
Problem make(const std::string& file, uint64_t line, std::string text, const char* caption, Tone tone = Tone::Plain) {
  return Problem{file, line, std::move(text), caption, tone, std::nullopt};
}

// A token that is too long may consist of digits alone, so it gets a wording of its own instead of
// being called no number.
const char* numberFault(bool tooLong) { return tooLong ? "longer than the 49 characters of a number" : "not a number"; }

}  // namespace

std::string notWholeNumber(uint64_t line, const std::string& found, const char* key) {
  // The string from textForMessage lives until the end of the full expression, so its c_str() is
  // still valid while format reads it. Escaping also matters for %s, which would stop at a NUL
  // inside the token.
  return format("Line %llu: the value '%s' of %s is not a whole number", static_cast<ull>(line),
                textForMessage(found).c_str(), key);
}

std::string notANumber(uint64_t line, const std::string& found, bool tooLong) {
  return format("Line %llu: '%s' is %s", static_cast<ull>(line), textForMessage(found).c_str(), numberFault(tooLong));
}

std::string oddRow(uint64_t line, uint64_t values, uint64_t perPattern) {
  return format("Line %llu holds %llu value%s where a pattern has %llu", static_cast<ull>(line),
                static_cast<ull>(values), values == 1 ? "" : "s", static_cast<ull>(perPattern));
}

std::string partialPattern(uint64_t line, uint64_t values, uint64_t perPattern) {
  return format("Line %llu: the last pattern has %llu of its %llu values", static_cast<ull>(line),
                static_cast<ull>(values), static_cast<ull>(perPattern));
}

// The line goes into the Problem only. A user sees it in the text just when `detail` names it, as
// the texts from notANumber and oddRow do.
Problem invalidDataFile(const std::string& file, const char* kind, uint64_t line, const std::string& detail) {
  return make(file, line, format("Invalid %s data file %s!\n%s", kind, title(file).c_str(), detail.c_str()), "Error");
}

Problem missingHeader(const std::string& file, const char* kind, const char* header) {
  return invalidDataFile(file, kind, 0, format("File missing header '%s size'", header));
}

Problem inputsDiffer(const std::string& file) {
  return invalidDataFile(file, "Testing", 0, "Number of inputs differs from loaded network");
}

// The range is told, not checked: the lower end is fixed at 1 in the text, and `most` has to be
// the limit the caller tested against.
Problem inputCount(const std::string& file, int32_t inputs, int32_t most) {
  return make(file, 0,
              format("%s contains %d inputs.\nThe legal range is between 1 and %d", title(file).c_str(), inputs, most),
              "Invalid # of inputs");
}

Problem outputCount(const std::string& file, int32_t outputs, int32_t most) {
  return make(
      file, 0,
      format("%s contains %d outputs.\nThe legal range is between 1 and %d", title(file).c_str(), outputs, most),
      "Invalid # of outputs");
}

// The first parameter is a name already made fit for showing, and it hides the function title() in
// here. The caller sets the lowest legal count, since training and testing data differ in it.
std::string patternCountText(const std::string& title, uint64_t patterns, int lowest, uint64_t most, bool byMemory) {
  return format("%s contains %lu patterns.\nThe legal range is between %d and %lu", title.c_str(),
                static_cast<unsigned long>(patterns), lowest, static_cast<unsigned long>(most)) +
         (byMemory ? "\n(no more fit into the memory this program can obtain)" : "");
}

Problem trainingPatternCount(const std::string& file, uint64_t patterns, uint64_t most, bool byMemory) {
  return make(file, 0, patternCountText(title(file), patterns, 1, most, byMemory), "Invalid # of patterns");
}

// The range told here starts at 0, so an empty plain testing file counts as legal, while training
// data and CSV testing data start at 1.
Problem testingPatternCount(const std::string& file, uint64_t patterns, uint64_t most, bool byMemory) {
  return make(file, 0, patternCountText(title(file), patterns, 0, most, byMemory), "Illegal # of patterns");
}

std::string csvAt(uint64_t line, uint64_t column, const std::string& what) {
  std::string text = "Line ";
  text += std::to_string(line);
  text += ", column ";
  text += std::to_string(column);
  text += ": ";
  return text += what;
}

std::string csvTooManyPatterns(uint64_t most) { return "the file has more than " + std::to_string(most) + " patterns"; }

// The first row sets the width for the rest of the file: csvShortRow(3, 5) gives "the row ends
// after 3 fields; the first row has 5".
std::string csvShortRow(uint64_t fields, uint64_t columns) {
  return "the row ends after " + std::to_string(fields) + " fields; the first row has " + std::to_string(columns);
}

// Only the expected width is named, so a reader can stop at the first surplus field without
// counting the others.
std::string csvLongRow(uint64_t columns) {
  return "the row has more fields than the first row (" + std::to_string(columns) + ")";
}

std::string csvEmptyField() { return "the field is empty"; }

// Unlike notANumber, this adds no quotes and does no escaping: the field goes in as it comes, so
// the caller must pass it in the form to be shown. The same holds for csvOutOfRange and
// csvNotAClass.
std::string csvNotANumber(const std::string& field) { return field + " is not a number"; }

std::string csvOutOfRange(const std::string& field, const std::string& largest) {
  return field + " is out of range (single precision reaches " + largest + ")";
}

std::string csvNotAClass(const std::string& field) { return field + " is not one of the network's classes"; }

// `role` is the word before "column": csvColumnBeyond("target", 9, 5) gives "the network file
// names target column 9, the file has 5 columns". The column is signed, so a negative number also
// appears as it is.
std::string csvColumnBeyond(const char* role, int64_t column, uint64_t columns) {
  std::string text = "the network file names ";
  text += role;
  text += " column ";
  text += std::to_string(column);
  text += ", the file has ";
  text += std::to_string(columns);
  return text += " columns";
}

std::string csvTargetTwice() { return "the network file names this target column twice"; }

std::string csvTargetAndIgnored() { return "the network file names this column both a target and ignored"; }

std::string csvRowsNotTrained(uint64_t columns, uint64_t trained) {
  return "the rows have " + std::to_string(columns) + " fields; the network was trained on rows of " +
         std::to_string(trained);
}

// The wording mentions ignored columns only when there are some, so that the user is not sent
// looking for a setting that is not in use.
std::string csvNoInputColumn(bool anyIgnored) {
  return anyIgnored ? "every column is a target or ignored; the network needs an input column"
                    : "every column is a target; the network needs an input column";
}

std::string csvRowsNotInputs(uint64_t columns, int64_t inputs) {
  return "the rows have " + std::to_string(columns) + " fields; the network takes " + std::to_string(inputs) +
         " inputs (and the targets, if the file has them)";
}

std::string csvSoftmaxTargets(uint64_t targets) {
  return "a SOFTMAX network takes one class column as its target; the network file names " + std::to_string(targets);
}

// Without a header there are no names to compare with, so the text points to the column number
// instead.
std::string csvNoSuchClassColumn(const std::string& name, bool header) {
  std::string text = "the network file names class column ";
  text += name;
  return text += header ? "; the header has no such column" : "; the file has no header: name the column by its number";
}

// A column that is no target is either ignored or an input, so one flag is enough to name its
// role.
std::string csvClassNotTarget(const std::string& name, bool ignored) {
  std::string text = "the network file names class column ";
  text += name;
  text += ignored ? ", an ignored column" : ", an input column";
  return text += "; class labels are targets";
}

// One text serves both faults: the field ab"c has a quote inside an unquoted field, and "ab"c has
// text after the closing quote.
std::string csvBadQuotes() {
  return "the quotes do not follow RFC 4180 (a quote inside an unquoted field, or text after a closing quote)";
}

std::string csvOpenQuote() { return "a quoted field is not closed before the end of the file"; }

std::string csvNoRows(bool header) {
  return header ? "the file holds a header and no data rows" : "the file holds no rows";
}

std::string csvTooManyInputs(uint64_t inputs, int64_t most) {
  return "the file has " + std::to_string(inputs) + " input columns; the legal range is between 1 and " +
         std::to_string(most);
}

// `outputs` counts network outputs, not target columns: one class target with 3 labels and one
// numeric target make 3 + 1 = 4.
std::string csvTooManyOutputs(uint64_t outputs, int64_t most) {
  return "the targets make " + std::to_string(outputs) + " outputs; the legal range is between 1 and " +
         std::to_string(most);
}

std::string csvLargerThanMemory() { return "the file is larger than the memory this program can obtain"; }

std::string csvRowsBeyondMemory() { return "the file does not fit into the memory this program can obtain"; }

// The Problem's line stays 0; a detail made with csvAt already names its line and column in the
// text.
Problem invalidCsvFile(const std::string& file, const std::string& detail) {
  return make(file, 0, format("Invalid CSV file %s!\n%s", title(file).c_str(), detail.c_str()), "Error");
}

Problem invalidScaleFile(const std::string& file, const std::string& detail) {
  return make(file, 0, format("Invalid scale file %s!\n%s", title(file).c_str(), detail.c_str()), "Error");
}

// The memory note is always added here, because byMemory is passed as a fixed true; `most` must
// therefore be a limit that comes from memory.
Problem csvTestingPatternCount(const std::string& file, uint64_t rows, uint64_t most) {
  return make(file, 0, patternCountText(title(file), rows, 1, most, true), "Illegal # of patterns");
}

namespace {
// `what` is given in the singular and must form its plural with an s: counted(1, "neuron") gives
// "1 neuron", counted(0, "input column") gives "0 input columns".
std::string counted(int32_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }
}  // namespace

// This and the next text are full sentences with a capital, so they are not meant to follow the
// prefix of csvAt.
std::string csvInputLayerDiffers(int32_t layerInputs, int32_t fileInputs) {
  return "The network file gives the input layer " + counted(layerInputs, "neuron") + "; the file has " +
         counted(fileInputs, "input column");
}

std::string csvOutputLayerDiffers(int32_t layerOutputs, int32_t fileOutputs, bool numericTarget) {
  std::string text = "The network file gives the output layer " + counted(layerOutputs, "neuron") +
                     "; the targets of the file make " + counted(fileOutputs, "output");
  // The hint helps where class numbers were read as quantities: a column holding 0, 1 and 2 makes
  // one output as a numeric target but three as class labels, which may be just the difference
  // reported.
  if (numericTarget) text += ".\nA numeric target column holds class labels when [CLASSCOLUMNS] names it";
  return text;
}

// `shown` is the name for the text and is inserted unchanged, while `file` goes into the Problem.
// The functions below that take both keep them apart in the same way.
Problem invalidNetworkFile(const std::string& file, const std::string& shown, uint64_t line, const std::string& why) {
  return make(file, line,
              format("Invalid network file %s!\nLine %llu: %s", shown.c_str(), static_cast<ull>(line), why.c_str()),
              "Error");
}

// The Problem names no file, so `shown` alone tells the user where the keys came from.
Problem invalidKeys(const std::string& shown, const std::string& why) {
  return make({}, 0, shown + ": " + why, "Error");
}

namespace {
// The common start of the three texts below. Only the found value is escaped, as it is text from
// outside; the key goes in unchanged.
std::string theValue(const std::string& found, const std::string& key) {
  return "the value '" + textForMessage(found) + "' of " + key;
}
}  // namespace

std::string valueIsNotANumber(const std::string& found, const std::string& key) {
  return theValue(found, key) + " is not a number";
}
std::string valueIsNotWhole(const std::string& found, const std::string& key) {
  return theValue(found, key) + " is not a whole number";
}
std::string valueIsNoneOf(const std::string& found, const std::string& key, const std::string& tokens) {
  return theValue(found, key) + " is none of " + tokens;
}
// The plural follows the number of sizes only: layerDataCount(1, 3) gives "[LAYERDATA] gives 1
// size for the 3 layers of [LAYERS]".
std::string layerDataCount(size_t sizes, int32_t layers) {
  return format("[LAYERDATA] gives %zu size%s for the %d layers of [LAYERS]", sizes, sizes == 1 ? "" : "s", layers);
}

Problem notANetworkFile(const std::string& file, const std::string& shown) {
  return make(file, 0,
              format("Not a network file\n%s holds none of the keys of a network file, "
                     "such as [LAYERS] or [TRAINING]",
                     shown.c_str()),
              "Error");
}

// The value and both limits come as text, so one message serves whole numbers and fractions, and
// the value appears as it was written.
Problem improperValue(const std::string& file, const std::string& shown, const std::string& key,
                      const std::string& found, const std::string& lowest, const std::string& highest) {
  return make(file, 0,
              format("Improper value in network file\n%s gives %s the value %s.\n"
                     "The legal range is between %s and %s",
                     shown.c_str(), key.c_str(), textForMessage(found).c_str(), lowest.c_str(), highest.c_str()),
              "Error");
}

Problem improperLayers(const std::string& file, const std::string& shown, const std::string& found, int32_t lowest,
                       int32_t highest) {
  return make(file, 0,
              format("Improper # of layers in network file\n%s contains %s layers.\n"
                     "The number of layers must be between %d and %d",
                     shown.c_str(), textForMessage(found).c_str(), lowest, highest),
              "Error");
}

Problem improperNeurons(const std::string& file, const std::string& shown, int32_t layer, const std::string& found,
                        int32_t most) {
  return make(file, 0,
              format("Improper # of neurons in network file\n%s gives layer %d %s neurons.\n"
                     "The legal range is between 1 and %d",
                     shown.c_str(), layer, textForMessage(found).c_str(), most),
              "Error");
}

// Both bounds are inserted without escaping, unlike the found values in the messages above, so
// they must arrive ready to show.
Problem improperWeightBounds(const std::string& file, const std::string& shown, const std::string& lowest,
                             const std::string& highest) {
  return make(file, 0,
              format("Improper weight bounds in network file\n%s gives [MINWEIGHTS] %s above "
                     "[MAXWEIGHTS] %s.\nThe minimum may not exceed the maximum",
                     shown.c_str(), lowest.c_str(), highest.c_str()),
              "Error");
}

// `what` completes the headline and `found` is the column given. Users count columns from 1,
// whereas Scaling stores them from 0, so `widest` is the last column's number and not its index.
Problem improperColumn(const std::string& file, const std::string& shown, const char* what, const std::string& found,
                       int32_t widest) {
  return make(file, 0,
              format("Improper %s in network file\n%s names column %s.\n"
                     "Columns are numbered from 1 to %d",
                     what, shown.c_str(), textForMessage(found).c_str(), widest),
              "Error");
}

Problem invalidWeightsFile(const std::string& file, const std::string& detail) {
  return make(file, 0, format("Invalid weights data file %s!\n%s", title(file).c_str(), detail.c_str()), "Error");
}

Problem weightsMissingHeader(const std::string& file, const char* header) {
  return invalidWeightsFile(file, format("File missing header '%s size'", header));
}

// This key has a sentence of its own because weightsMissingHeader would add the word "size" to it.
Problem weightsMissingSizes(const std::string& file) {
  return invalidWeightsFile(file, "File missing '[layersizes]' info");
}

// The count is 64 bits wide, so one beyond the range of int32_t is still shown in full. The cast
// is needed for %lld, as int64_t is plain long on some platforms.
Problem weightsHiddenLayers(const std::string& file, int64_t hidden, int32_t lowest, int32_t highest) {
  return make(file, 0,
              format("Improper # of hidden layers in weights file\n%s contains %lld hidden "
                     "layers.\nThe number of hidden layers must be between %d and %d",
                     title(file).c_str(), static_cast<long long>(hidden), lowest, highest),
              "Error");
}

Problem weightsInputs(const std::string& file, int32_t inputs, int32_t most) {
  return make(file, 0,
              format("%s contains %d inputs.\nThe legal range is between 1 and %d", title(file).c_str(), inputs, most),
              "Invalid of # inputs");
}

// The layer number is printed as given, so the caller decides where the counting of hidden layers
// starts.
Problem weightsNeurons(const std::string& file, int32_t neurons, int32_t layer, int32_t most) {
  return make(file, 0,
              format("%s contains %d neurons in hidden layer # %u\nThe legal range is between 1 and %d",
                     title(file).c_str(), neurons, static_cast<unsigned>(layer), most),
              "Invalid of # neurons");
}

Problem weightsOutputs(const std::string& file, int32_t outputs, int32_t most) {
  return make(
      file, 0,
      format("%s contains %d outputs.\nThe legal range is between 1 and %d", title(file).c_str(), outputs, most),
      "Invalid of # outputs");
}

Problem weightsNoRoom(const std::string& file, const std::string& shortage) {
  return make(file, 0, format("Weights file %s:\n", title(file).c_str()) + shortage, "Not enough memory");
}

// Both counts are of weight values, not bytes or lines, and `topology` describes the network that
// `expected` was worked out for.
Problem weightsTruncated(const std::string& file, uint64_t read, uint64_t expected, const std::string& topology) {
  return make(file, 0,
              format("Truncated weights data file %s!\nIt ends after %llu of the %llu values of "
                     "its %s network\nWeights NOT loaded",
                     title(file).c_str(), static_cast<ull>(read), static_cast<ull>(expected), topology.c_str()),
              "Error");
}

// The only weights message that also hands its line on in the Problem, as there is one token to
// point at.
Problem weightsBadValue(const std::string& file, uint64_t line, const std::string& found, bool tooLong) {
  return make(file, line,
              format("Invalid weights data file %s!\nLine %llu: '%s' is %s\nWeights NOT loaded", title(file).c_str(),
                     static_cast<ull>(line), textForMessage(found).c_str(), numberFault(tooLong)),
              "Error");
}

Problem weightsIncompatible(const std::string& file) {
  return make(file, 0, "Incompatible network topology\nWeights NOT loaded", "Error");
}

// The profile's line end goes in twice, before the line break and at the very end, so that both
// lines finish alike.
Problem conflictingInputs() {
  return make({}, 0,
              format("Conflicting number of inputs between\nWeights and Training data files%s\n"
                     "Training data will be cleared%s",
                     profile.conflictLineEnd, profile.conflictLineEnd),
              "Error");
}

Problem conflictingOutputs() {
  return make({}, 0,
              format("Conflicting number of outputs between\nWeights and Training data files%s\n"
                     "Training data will be cleared%s",
                     profile.conflictLineEnd, profile.conflictLineEnd),
              "Error");
}

Problem noNetworkToSave() { return make({}, 0, "Unable to save weights - Network not initialized", "Error"); }

// The system's reason is kept in fileError and left out of the text; weightsNotWritten instead has
// its reason in the text.
Problem weightsNotOpened(const std::string& file, const std::optional<FileError>& error) {
  Problem problem =
      make(file, 0, format("Unable to open weights file %s\nWeights not saved", title(file).c_str()), "Error");
  problem.fileError = error;
  return problem;
}

Problem weightsNotWritten(const std::string& file, const std::string& reason) {
  // The string joined inside the conditional lives until the whole return expression ends, so
  // format can still read its c_str().
  return make(file, 0,
              format("Unable to write weights file %s%s\nWeights not saved", title(file).c_str(),
                     reason.empty() ? "" : ("\n" + reason).c_str()),
              "Error");
}

// The text stays the same with or without a system error; a program that wants to tell the reason
// takes it from fileError.
Problem couldNotRead(const std::string& file, const std::optional<FileError>& error) {
  Problem problem = make(file, 0, "Could not read file " + title(file) + "!", profile.programTitle, Tone::Warning);
  problem.fileError = error;
  return problem;
}

Problem couldNotWrite(const std::string& file, const std::optional<FileError>& error) {
  Problem problem = make(file, 0, "Could not write file " + title(file) + "!", profile.programTitle, Tone::Warning);
  problem.fileError = error;
  return problem;
}

// `reason` extends the text by a line, while `error` travels in fileError, so either can be given
// without the other.
Problem couldNotExport(const std::string& file, const std::string& reason, const std::optional<FileError>& error) {
  Problem problem = couldNotWrite(file, error);
  if (!reason.empty()) problem.text += "\n" + reason;
  return problem;
}

Problem cannotFind(const std::string& file) {
  return make(file, 0, "Cannot find file " + title(file) + "!", "Error", Tone::Error);
}

Problem notEnoughMemory(const std::string& shortage) { return make({}, 0, shortage, "Not enough memory", Tone::Error); }

// A constant needs no allocation, so it is still usable when memory has run out, where building a
// std::string could fail. The spaces and line breaks are part of the text as shown.
const char* const kOutOfMemory =
    "       Not enough memory for this operation!     \n"
    "              Corvalo will now exit.             \n"
    "Try a smaller network or close other applications.";

// Holding out one pattern of one leaves 0 to train on; with 2 patterns 1 remains, hence the
// minimum in the advice.
Problem nothingToTrainOn() {
  return make({}, 0,
              "Cross-validation holds out the only pattern of the training set,\n"
              "which leaves nothing to train on.\n"
              "Turn Cross-Validate Training off, or load at least 2 patterns.",
              "Error", Tone::Error);
}

Problem testDataNotLoaded() { return make({}, 0, "Test Data not loaded", "Error"); }

// The file's sizes come first, then the network's: 4, 1, 3 and 2 read "has 4 inputs and 1 outputs;
// the network 3 and 2".
Problem setDoesNotFit(const std::string& file, int32_t inputs, int32_t outputs, int32_t networkInputs,
                      int32_t networkOutputs) {
  return make(file, 0,
              title(file) + " has " + std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                  " outputs; the network " + std::to_string(networkInputs) + " and " + std::to_string(networkOutputs),
              "Error", Tone::Error);
}

}  // namespace corvalo::messages
