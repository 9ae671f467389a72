#pragma once
// Every message the readers, the writers and the session's commands give a person, in
// one table: the texts are the program's own and stay as they are, byte for byte. A
// file is named as messageFileName names it; a detail (a "Line N: ..." text) goes after
// the message that names the file.
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/problem.h"

namespace corvalo::messages {

// ---- details of a value in a file
// "Line 4: the value '0x10' of [INPUTS] is not a whole number"
std::string notWholeNumber(uint64_t line, const std::string& found, const char* key);
// "Line 4: 'x' is not a number" (or "longer than the 49 characters of a number")
std::string notANumber(uint64_t line, const std::string& found, bool tooLong);
// "Line 5 holds 2 values where a pattern has 3"
std::string oddRow(uint64_t line, uint64_t values, uint64_t perPattern);
// "Line 6: the last pattern has 1 of its 3 values"
std::string partialPattern(uint64_t line, uint64_t values, uint64_t perPattern);

// ---- training and testing files (`kind` "Training" or "Testing")
Problem invalidDataFile(const std::string& file, const char* kind, uint64_t line, const std::string& detail);
Problem missingHeader(const std::string& file, const char* kind, const char* header);
Problem inputsDiffer(const std::string& file);
Problem inputCount(const std::string& file, int32_t inputs, int32_t most);
Problem outputCount(const std::string& file, int32_t outputs, int32_t most);
// "TITLE contains N patterns.\nThe legal range is between LOWEST and MOST", saying so
// when memory sets the limit.
std::string patternCountText(const std::string& title, uint64_t patterns, int lowest, uint64_t most, bool byMemory);
Problem trainingPatternCount(const std::string& file, uint64_t patterns, uint64_t most, bool byMemory);
Problem testingPatternCount(const std::string& file, uint64_t patterns, uint64_t most, bool byMemory);

// ---- CSV files and the scale file
Problem invalidCsvFile(const std::string& file, const std::string& detail);
Problem invalidScaleFile(const std::string& file, const std::string& detail);
// A CSV testing file whose rows do not fit into the memory: the count of a training
// file, under the testing file's caption.
Problem csvTestingPatternCount(const std::string& file, uint64_t rows, uint64_t most);
// A network file's own CSV training file that would change its input or output layer;
// `numericTarget`: a target column of the file holds numbers.
std::string csvInputLayerDiffers(int32_t layerInputs, int32_t fileInputs);
std::string csvOutputLayerDiffers(int32_t layerOutputs, int32_t fileOutputs, bool numericTarget);

// ---- details of a CSV file: where ("Line 3, column 2: ") and what is wrong there. A
// field or a name is given as csv::shown gives it (quoted, cut, escaped).
std::string csvAt(uint64_t line, uint64_t column, const std::string& what);
std::string csvTooManyPatterns(uint64_t most);
std::string csvShortRow(uint64_t fields, uint64_t columns);
std::string csvLongRow(uint64_t columns);
std::string csvEmptyField();
std::string csvNotANumber(const std::string& field);
// `largest`: the largest single-precision number, as %g writes it.
std::string csvOutOfRange(const std::string& field, const std::string& largest);
std::string csvNotAClass(const std::string& field);
// A target or ignored column (`role`) that the network file names beyond the file's width.
std::string csvColumnBeyond(const char* role, int64_t column, uint64_t columns);
std::string csvTargetTwice();
std::string csvTargetAndIgnored();
std::string csvRowsNotTrained(uint64_t columns, uint64_t trained);
std::string csvNoInputColumn(bool anyIgnored);
std::string csvRowsNotInputs(uint64_t columns, int64_t inputs);
std::string csvSoftmaxTargets(uint64_t targets);
std::string csvNoSuchClassColumn(const std::string& name, bool header);
std::string csvClassNotTarget(const std::string& name, bool ignored);
std::string csvBadQuotes();
std::string csvOpenQuote();
std::string csvNoRows(bool header);
std::string csvTooManyInputs(uint64_t inputs, int64_t most);
std::string csvTooManyOutputs(uint64_t outputs, int64_t most);
std::string csvLargerThanMemory();
std::string csvRowsBeyondMemory();

// ---- network file (`shown`: the file as messages name it, or the source of keys that
// come from no file, such as "--sweep"; `file` is empty then)
Problem invalidNetworkFile(const std::string& file, const std::string& shown, uint64_t line, const std::string& why);
// Keys from no file refused: "--sweep: the value 'abc' of [GAIN] is not a number".
Problem invalidKeys(const std::string& shown, const std::string& why);
// The reasons of invalidNetworkFile.
std::string valueIsNotANumber(const std::string& found, const std::string& key);
std::string valueIsNotWhole(const std::string& found, const std::string& key);
std::string valueIsNoneOf(const std::string& found, const std::string& key, const std::string& tokens);
std::string layerDataCount(size_t sizes, int32_t layers);
Problem notANetworkFile(const std::string& file, const std::string& shown);
Problem improperValue(const std::string& file, const std::string& shown, const std::string& key,
                      const std::string& found, const std::string& lowest, const std::string& highest);
Problem improperLayers(const std::string& file, const std::string& shown, const std::string& found, int32_t lowest,
                       int32_t highest);
Problem improperNeurons(const std::string& file, const std::string& shown, int32_t layer, const std::string& found,
                        int32_t most);
Problem improperWeightBounds(const std::string& file, const std::string& shown, const std::string& lowest,
                             const std::string& highest);
// `what`: "target column", "ignored column", ...
Problem improperColumn(const std::string& file, const std::string& shown, const char* what, const std::string& found,
                       int32_t widest);

// ---- weights file
Problem invalidWeightsFile(const std::string& file, const std::string& detail);
Problem weightsMissingHeader(const std::string& file, const char* header);
Problem weightsMissingSizes(const std::string& file);
Problem weightsHiddenLayers(const std::string& file, int64_t hidden, int32_t lowest, int32_t highest);
Problem weightsInputs(const std::string& file, int32_t inputs, int32_t most);
Problem weightsNeurons(const std::string& file, int32_t neurons, int32_t layer, int32_t most);
Problem weightsOutputs(const std::string& file, int32_t outputs, int32_t most);
Problem weightsNoRoom(const std::string& file, const std::string& shortage);
Problem weightsTruncated(const std::string& file, uint64_t read, uint64_t expected, const std::string& topology);
Problem weightsBadValue(const std::string& file, uint64_t line, const std::string& found, bool tooLong);
Problem weightsIncompatible(const std::string& file);
Problem conflictingInputs();
Problem conflictingOutputs();
Problem noNetworkToSave();
Problem weightsNotOpened(const std::string& file, const std::optional<FileError>& error = std::nullopt);
Problem weightsNotWritten(const std::string& file, const std::string& reason);

// ---- files and commands
// `error`: why the system could not open or write it, when it said.
Problem couldNotRead(const std::string& file, const std::optional<FileError>& error = std::nullopt);
Problem couldNotWrite(const std::string& file, const std::optional<FileError>& error = std::nullopt);
// An export that failed: couldNotWrite, and the exporter's reason on a line of its own.
Problem couldNotExport(const std::string& file, const std::string& reason, const std::optional<FileError>& error);
Problem cannotFind(const std::string& file);
Problem notEnoughMemory(const std::string& shortage);
// The text of a step that ran out of memory.
extern const char* const kOutOfMemory;
Problem nothingToTrainOn();
Problem testDataNotLoaded();
// A labelled set for a report whose vectors are not the network's.
Problem setDoesNotFit(const std::string& file, int32_t inputs, int32_t outputs, int32_t networkInputs,
                      int32_t networkOutputs);

}  // namespace corvalo::messages
