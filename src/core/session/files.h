#pragma once
// The program's files as a session loads and saves them, and the dispatch by file kind.
// The parsers (pattern_files.h, weights_file.h, network_file.h, csv/ in core/formats)
// return what they read or a problem; these take the result into the session, tell the
// problem through the session's port and return whether the file was loaded. None of
// them tells of a file that cannot be opened (the caller does), and none touches a
// window: the front end shows the session's state afterwards.
#include <cstdint>
#include <optional>
#include <string>

#include "core/formats/file_error.h"
#include "core/formats/messages.h"
#include "core/formats/network_file.h"
#include "core/formats/patterns.h"
#include "core/session/session.h"
#include "core/settings/settings.h"

namespace corvalo {

// Reads or writes fileName by its kind; a kind without a reader (writer) returns false
// and touches no file. What could not be opened or written says why (FileStatus::error).
FileStatus loadFile(Session& session, FileKind kind, const std::string& fileName);
FileStatus saveFile(Session& session, FileKind kind, const std::string& fileName);

// ---- network file (*.net)
// Reads the keys of the file into the session's settings; false when it cannot be
// opened, or (after saying so) when it holds no key of a network file.
// Relative data file names are taken relative to the network file's directory.
FileStatus readNetworkFile(Session& session, const std::string& fileName);
// Keys in the form of a network file ("[GAIN] 0.3\r\n[MOMENTUM] 0.9") onto the settings,
// read and checked as the lines of a network file are; `source` names them in the
// messages. False (after saying why) when they are refused or hold no key.
bool readNetworkKeys(Session& session, const std::string& text, const std::string& source);

// ---- pattern files (*.trn, *.tst)
// A load that takes a while shows its progress; Cancel there makes it return false
// with nothing changed and nothing said. The number of hidden layers comes from the
// panel (the Training Data button: `panelHidden`, the count its field shows; none: the
// settings' count), or from the settings (a network file just read keeps its topology).
enum class HiddenLayersFrom { Panel, Settings };
FileStatus readTrainingFile(Session& session, const std::string& fileName,
                            HiddenLayersFrom from = HiddenLayersFrom::Panel,
                            std::optional<int32_t> panelHidden = std::nullopt);
using messages::patternCountText;
// A training file of either format: CSV for a name ending in ".csv" (any case).
FileStatus loadTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                            std::optional<int32_t> panelHidden = std::nullopt);
FileStatus readTestingFile(Session& session, const std::string& fileName);
// True when the last load ended because the user pressed Cancel.
bool loadCancelled(const Session& session);

// ---- weights file (*.wts)
// Builds a network of the file's topology and reads its weights into it.
FileStatus loadWeightsFile(Session& session, const std::string& fileName);
// Writes the current network; true also when there is none (after saying so).
bool saveWeightsFile(Session& session, const std::string& fileName);

// ---- output file (*.out)
// Computes the network's outputs for every testing pattern into testingSet.outputs and
// writes them; false when the file cannot be written or the network does not fit the
// testing vectors.
FileStatus writeOutputFile(Session& session, const std::string& fileName);
// The first half of it: the outputs (numeric CSV targets in their file's units) into
// testingSet.outputs; false when the network does not fit the testing vectors.
bool computeTestingOutputs(Session& session);

// ---- error history (*.csv)
// The session's error history (with the testing column under cross-validation); false
// when the file could not be written.
FileStatus writeHistoryFile(Session& session, const std::string& fileName);

}  // namespace corvalo
