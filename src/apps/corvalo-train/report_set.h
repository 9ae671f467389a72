#pragma once
// The labelled set of --report-set, read before the run with the reader its kind needs
// and in the units the network is trained in.
#include <string>

#include "core/formats/patterns.h"
#include "core/session/session.h"

namespace corvalo {

// Reads `fileName` (CSV, or the training format) into `set` for the session's network,
// through the scaling of its CSV training file where it has one. False, after saying
// why, when the file cannot be read or its vectors do not fit the network.
bool readReportSet(Session& session, const std::string& fileName, PatternSet& set);

}  // namespace corvalo
