#pragma once
// CSV training and testing files as the program loads them, and the scale file that
// travels with a network file.
#include <string>

#include "core/session/files.h"

namespace corvalo {

// Like the training and testing readers, with one difference: a file that cannot be
// read or is refused changes nothing (the message names the line and column).
FileStatus readCsvTrainingFile(Session& session, const std::string& fileName,
                               HiddenLayersFrom from = HiddenLayersFrom::Panel,
                               std::optional<int32_t> panelHidden = std::nullopt);
FileStatus readCsvTestingFile(Session& session, const std::string& fileName);

// The training and testing readers of the other format, which also end a CSV scaling.
FileStatus readPlainTrainingFile(Session& session, const std::string& fileName, HiddenLayersFrom from,
                                 std::optional<int32_t> panelHidden = std::nullopt);
FileStatus readPlainTestingFile(Session& session, const std::string& fileName);

// After a network file was read: NAME.scale beside it becomes the current scaling (a
// broken one is reported and ignored); without one there is none.
void readScaleBeside(Session& session, const std::string& networkFile);
// After a network file was written: the current scaling into NAME.scale, or a stale
// NAME.scale removed when there is none. False (after a message) when it failed.
bool writeScaleBeside(Session& session, const std::string& networkFile);
// New Network: no scaling.
void forgetScaling(Session& session);

}  // namespace corvalo
