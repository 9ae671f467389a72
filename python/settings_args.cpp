/*
 * Moves training settings between Python dictionaries and a TrainingSettings through one table
 * that gives each keyword its kind, range and accessors. On the way in, applySettings finds each
 * key in the table, checks and converts the value by kind, stores it in a copy, and assigns the
 * copy to the caller's settings once everything has passed. On the way out, settingsDict walks the
 * same table, so both directions share their names.
 */
#include "settings_args.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/settings/ranges.h"

namespace py = pybind11;

namespace corvalo::python {

namespace {

// The kind picks the path of a value: Real, Whole and Flag go through valueOf and the row's `get`
// and `set`, while the other four are strings with code of their own.
enum class Kind { Real, Whole, Flag, Method, Hidden, Output, Init };

// One keyword: how to read it from the settings and how to set it there.
struct Entry {
  const char* name;
  Kind kind;
  // Both ends are allowed. A double holds every int32_t and float exactly, so one type serves both
  // sorts of range.
  double min;
  double max;
  std::function<double(const TrainingSettings&)> get;
  std::function<void(TrainingSettings&, double)> set;
};

template <class T>
Entry real(const char* name, ranges::Range<float> r, T TrainingSettings::*field) {
  return {name,
          Kind::Real,
          r.min,
          r.max,
          [field](const TrainingSettings& s) { return double(float(s.*field)); },
          [field](TrainingSettings& s, double v) { s.*field = static_cast<float>(v); }};
}

// In the setter, unary plus promotes a small integer field, so the double is cast to the promoted
// type and the assignment then converts it to the field's own. The cast drops no fraction, as
// valueOf passes only whole values.
template <class T>
Entry whole(const char* name, ranges::Range<int32_t> r, T TrainingSettings::*field) {
  return {name,
          Kind::Whole,
          double(r.min),
          double(r.max),
          [field](const TrainingSettings& s) { return double(s.*field); },
          [field](TrainingSettings& s, double v) { s.*field = static_cast<decltype(+(s.*field))>(v); }};
}

template <class T>
Entry flag(const char* name, T TrainingSettings::*field) {
  return {name,
          Kind::Flag,
          0,
          1,
          [field](const TrainingSettings& s) { return double(s.*field != 0); },
          [field](TrainingSettings& s, double v) { s.*field = static_cast<decltype(+(s.*field))>(v); }};
}

const std::vector<Entry>& entries() {
  using S = TrainingSettings;
  // Built on the first call and shared afterwards. The row order is also the key order of
  // settingsDict's result. The string rows have empty accessors, and calling one would throw
  // std::bad_function_call, so callers must branch on the kind first.
  static const std::vector<Entry> table = {
      {"method", Kind::Method, 0, 0, nullptr, nullptr},
      whole("epochs", ranges::epochs, &S::epochs),
      real("tolerance", ranges::tolerance, &S::tolerance),
      real("learning_rate", ranges::gain, &S::gain),
      real("momentum", ranges::momentum, &S::momentum),
      real("error_margin", ranges::errorMargin, &S::errorMargin),
      real("pattern_clip", ranges::patternClip, &S::patternClip),
      real("min_weight", ranges::weightBound, &S::minWeights),
      real("max_weight", ranges::weightBound, &S::maxWeights),
      whole("perturbation", ranges::perturbation, &S::perturbation),
      whole("saturation", ranges::saturation, &S::saturation),
      flag("prevent_saturation", &S::prevSat),
      flag("cross_validate", &S::plotMem),
      flag("keep_best", &S::keepBest),
      whole("patience", ranges::patience, &S::patience),
      real("rprop_increase", ranges::rpropWtInc, &S::rpropWtInc),
      real("rprop_decrease", ranges::rpropWtDec, &S::rpropWtDec),
      real("rprop_max_step", ranges::rpropWtMax, &S::rpropWtMax),
      real("rprop_min_step", ranges::rpropWtMin, &S::rpropWtMin),
      real("rprop_initial_step", ranges::rpropIniWt, &S::rpropIniWt),
      real("quickprop_mu", ranges::quickPropMu, &S::quickPropMu),
      real("dbd_increase", ranges::dbdWtInc, &S::dbdWtInc),
      real("dbd_decrease", ranges::dbdWtDec, &S::dbdWtDec),
      real("dbd_average", ranges::dbdAverage, &S::dbdAverage),
      {"hidden_activation", Kind::Hidden, 0, 0, nullptr, nullptr},
      {"output_activation", Kind::Output, 0, 0, nullptr, nullptr},
      {"initialization", Kind::Init, 0, 0, nullptr, nullptr},
      real("weight_decay", ranges::weightDecay, &S::weightDecay),
  };
  return table;
}

const char* const kMethods[] = {"pattern", "batch", "rprop", "quickprop", "dbd", "shuffle"};

// Lets only the six listed spellings reach parseTrainingMethod: "RProp" is lowered to "rprop",
// matches, and goes on. The error quotes the caller's own spelling.
std::string methodOf(const py::handle& value) {
  if (!py::isinstance<py::str>(value)) throw py::type_error("method must be a string");
  std::string text = value.cast<std::string>();
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* m : kMethods)
    if (lower == m) return methodToken(parseTrainingMethod(lower));
  throw py::value_error("unknown method " + text + " (pattern, batch, rprop, quickprop, dbd or shuffle)");
}

// A unit or initialisation token, in any letter case, into `settings`.
void setToken(const Entry& e, const py::handle& value, TrainingSettings& settings) {
  if (!py::isinstance<py::str>(value)) throw py::type_error(std::string(e.name) + " must be a string");
  const std::string text = value.cast<std::string>();
  bool known = false;
  if (e.kind == Kind::Hidden) {
    // The comma puts both assignments under the one `if`, so `known` turns true only when the
    // parser returned a value.
    if (const auto a = parseHiddenActivation(text)) settings.hiddenActivation = *a, known = true;
  } else if (e.kind == Kind::Output) {
    if (const auto a = parseOutputActivation(text)) settings.outputActivation = *a, known = true;
  } else if (const auto i = parseInitialization(text)) {
    settings.initialization = *i, known = true;
  }
  if (!known)
    throw py::value_error("unknown " + std::string(e.name) + " " + text +
                          (e.kind == Kind::Hidden   ? " (sigmoid, tanh or relu)"
                           : e.kind == Kind::Output ? " (sigmoid, linear or softmax)"
                                                    : " (range, glorot or he)"));
}

// A token as settingsDict gives it: lower case.
std::string lowerToken(const char* token) {
  std::string t = token;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// A number as the settings hold it; floats are compared in single precision.
double valueOf(const Entry& e, const py::handle& value) {
  if (e.kind == Kind::Flag) {
    if (!py::isinstance<py::bool_>(value) && !py::isinstance<py::int_>(value))
      throw py::type_error(std::string(e.name) + " must be True or False");
    // An int is accepted too: 0 gives False and any other, such as 2, gives True.
    return value.cast<bool>() ? 1.0 : 0.0;
  }
  // Python's bool is a subclass of int, so it has to be turned away first. Objects with __index__
  // or __float__, such as NumPy scalars, count as numbers; the string "5" has neither and is
  // refused.
  if (py::isinstance<py::bool_>(value) || !(py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value) ||
                                            py::hasattr(value, "__index__") || py::hasattr(value, "__float__")))
    throw py::type_error(std::string(e.name) + " must be a number");
  double v = 0;
  if (e.kind == Kind::Whole) {
    // A Python float has no __index__, so 3.0 is refused here just as 3.5 is, not rounded.
    if (!py::hasattr(value, "__index__")) throw py::type_error(std::string(e.name) + " must be a whole number");
    const long long n = py::int_(value.attr("__index__")()).cast<long long>();
    v = static_cast<double>(n);
    if (v < e.min || v > e.max) {
      throw py::value_error(std::string(e.name) + " must be between " + std::to_string(int64_t(e.min)) + " and " +
                            std::to_string(int64_t(e.max)));
    }
    return v;
  }
  const float f = static_cast<float>(value.cast<double>());
  // The negated "inside" test also refuses NaN, for which both comparisons are false. Rounding
  // first matters at the ends: a lower bound of 0.1f is about 0.1000000015 as a double, so
  // Python's 0.1 would fall below it in double precision.
  if (!(f >= static_cast<float>(e.min) && f <= static_cast<float>(e.max))) {
    throw py::value_error(std::string(e.name) + " must be between " +
                          py::str(py::float_(float(e.min))).cast<std::string>() + " and " +
                          py::str(py::float_(float(e.max))).cast<std::string>());
  }
  return f;
}

}  // namespace

void applySettings(TrainingSettings& settings, const py::dict& args) {
  // Changes go into this copy, so a throw at the third keyword also discards the first two.
  TrainingSettings changed = settings;
  for (const auto& [key, value] : args) {
    const std::string name = py::str(key);
    const Entry* entry = nullptr;
    for (const Entry& e : entries())
      if (name == e.name) entry = &e;
    if (!entry) throw py::value_error("unknown setting " + name);
    if (entry->kind == Kind::Method)
      changed.methodName = methodOf(value);
    else if (entry->kind == Kind::Hidden || entry->kind == Kind::Output || entry->kind == Kind::Init)
      setToken(*entry, value, changed);
    else
      entry->set(changed, valueOf(*entry, value));
  }
  // Checked after the loop because the two keywords may come in either order: going from -1..1 to
  // 2..3, min_weight alone would briefly exceed the old maximum. Equal bounds pass.
  if (changed.minWeights > changed.maxWeights) throw py::value_error("min_weight may not exceed max_weight");
  settings = changed;
}

py::dict settingsDict(const TrainingSettings& settings) {
  py::dict d;
  for (const Entry& e : entries()) {
    switch (e.kind) {
      case Kind::Method: {
        std::string token = settings.methodName;
        parseTrainingMethod(token);  // lower-cases it
        d[e.name] = token;
        break;
      }
      // The float is widened, so a learning rate set as 0.1 reads back as 0.10000000149011612,
      // which rounds to the same float when passed in again.
      case Kind::Real: d[e.name] = e.get(settings); break;
      case Kind::Whole: d[e.name] = static_cast<long long>(e.get(settings)); break;
      case Kind::Flag: d[e.name] = e.get(settings) != 0; break;
      case Kind::Hidden: d[e.name] = lowerToken(activationToken(settings.hiddenActivation)); break;
      case Kind::Output: d[e.name] = lowerToken(activationToken(settings.outputActivation)); break;
      case Kind::Init: d[e.name] = lowerToken(initializationToken(settings.initialization)); break;
    }
  }
  return d;
}

}  // namespace corvalo::python
