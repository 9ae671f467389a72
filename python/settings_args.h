#pragma once
// The training settings a Python caller names by keyword, with their legal ranges.
#include <pybind11/pybind11.h>

#include "core/settings/settings.h"

namespace corvalo::python {

// Sets every keyword of `args` on `settings`; ValueError for an unknown keyword or a
// value outside its range (nothing is changed then), TypeError for a wrong type.
void applySettings(TrainingSettings& settings, const pybind11::dict& args);

// The current values, under the same names.
pybind11::dict settingsDict(const TrainingSettings& settings);

}  // namespace corvalo::python
