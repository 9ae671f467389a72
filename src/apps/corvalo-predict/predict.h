#pragma once
// corvalo-predict's run: the network and its weights into a session, the input
// through it into the output, the report on request. Returns the exit status.
#include "apps/corvalo-predict/options.h"

namespace corvalo::predict {

int runPredict(const Options& options);

}  // namespace corvalo::predict
