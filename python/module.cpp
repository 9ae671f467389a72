// corvalo._core: a session's network for numpy arrays. Every engine call runs on a
// thread of its own with the GIL released, and starts the session's generator from its
// fixed state, as each of corvalo-train's trials starts, so that a seed gives the bits it
// gives there.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/formats/patterns.h"
#include "core/report/report.h"
#include "core/session/commands.h"
#include "core/session/port.h"
#include "core/session/session.h"
#include "core/session/training_set.h"
#include "core/settings/profile.h"
#include "settings_args.h"

namespace py = pybind11;

namespace corvalo::python {

namespace {

// What the session tells is kept until the command that caused it raises or returns.
class RecordingPort : public Port {
 public:
  // Questions get no, file choices get nothing and progress gets no object, so a command run from
  // Python goes on without waiting for anyone.
  bool ask(const std::string&, const std::string&) override { return false; }
  void tell(const std::string& text, const std::string&, Tone tone) override {
    // The commands run on other threads than the one that clears and reads the texts, so each use
    // of the list takes the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    told_.push_back({text, tone});
  }
  std::optional<std::string> chooseFile(FileKind, bool) override { return std::nullopt; }
  std::unique_ptr<Progress> progress(const std::string&) override { return nullptr; }

  // Called before a command, so that the text of its error holds only what that command told.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    told_.clear();
  }
  // Everything told since the last clear, one text a line; `fallback` when nothing was.
  std::string text(const std::string& fallback) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    // The line break goes before each text but the first: "a" and "b" give "a", a break and "b",
    // with none at the end.
    for (const auto& t : told_) all += (all.empty() ? "" : "\n") + t.text;
    // Reading also empties the list, so a text raised or warned about once does not come up again
    // with the next command.
    told_.clear();
    return all.empty() ? fallback : all;
  }

 private:
  struct Told {
    std::string text;
    Tone tone;
  };
  std::mutex mutex_;
  std::vector<Told> told_;
};

// The Python error is set first because error_already_set takes over the error that is pending
// when it is constructed. The caller must hold the GIL.
[[noreturn]] void raiseOSError(const std::string& text) {
  PyErr_SetString(PyExc_OSError, text.c_str());
  throw py::error_already_set();
}

// Runs `work` on a new thread with the GIL released, and rethrows what it threw.
template <class F>
void onFreshThread(F&& work) {
  // An exception that leaves a thread's function ends the process, so it is caught there and
  // carried over here. It is read only after the join, which is why it needs no lock.
  std::exception_ptr failure;
  {
    // Until this block ends, `work` must touch no Python object unless it takes the GIL itself.
    // The GIL is held again before the rethrow, when pybind11 turns the exception into a Python
    // one.
    py::gil_scoped_release release;
    std::thread t([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    // The join also keeps `work` and `failure`, both captured by reference, alive for as long as
    // the thread uses them.
    t.join();
  }
  if (failure) std::rethrow_exception(failure);
}

// A float32 or float64 array of shape (patterns, width), or a 1-D one of `width` 1.
py::array asMatrix(const py::handle& value, const char* what, int32_t width) {
  // ensure gives an empty handle instead of throwing when the value cannot become an array, hence
  // the test on the next line.
  py::array a = py::array::ensure(value);
  if (!a) throw py::type_error(std::string(what) + " must be an array of numbers");
  // Floats, signed and unsigned integers and booleans pass; strings, objects and complex numbers
  // are refused before any conversion is tried.
  if (a.dtype().kind() != 'f' && a.dtype().kind() != 'i' && a.dtype().kind() != 'u' && a.dtype().kind() != 'b')
    throw py::type_error(std::string(what) + " must be an array of numbers");
  // Integers, booleans and floats of other sizes, such as float16, become float64 here, so
  // copyRows has just two item sizes to tell apart.
  if (a.dtype().kind() != 'f' || (a.itemsize() != 4 && a.itemsize() != 8)) a = py::array_t<double>::ensure(a);
  // With one value a pattern, shape (5,) becomes (5, 1). For a wider network a 1-D array stays as
  // it is and fails the next check; it is not taken for a single pattern.
  if (a.ndim() == 1 && width == 1) a = a.attr("reshape")(-1, 1);
  if (a.ndim() != 2) throw py::value_error(std::string(what) + " must have two dimensions (patterns, values)");
  // A width of 0 or less would skip this check; the callers pass the network's number of inputs or
  // outputs.
  if (width > 0 && a.shape(1) != width) {
    throw py::value_error(std::string(what) + " has " + std::to_string(a.shape(1)) + " columns; the network " +
                          std::to_string(width));
  }
  return a;
}

// Copies row after row of `a` (float32 or float64, any strides) into the vectors.
void copyRows(const py::array& a, float** rows) {
  // `rows` must hold a pointer for each row of `a`, each with room for all its columns. With no
  // rows the loop never reads `rows`.
  const auto n = a.shape(0), m = a.shape(1);
  const auto* base = static_cast<const char*>(a.data());
  // Strides count bytes, so the walk is done on a char pointer and also works for slices and
  // transposed arrays. In a plain float64 array of 3 columns the strides are 24 and 8, and row 2,
  // column 1 lies at byte 56.
  const auto rs = a.strides(0), cs = a.strides(1);
  const bool single = a.itemsize() == 4;
  for (py::ssize_t p = 0; p < n; ++p) {
    float* out = rows[p];
    const char* row = base + p * rs;
    for (py::ssize_t k = 0; k < m; ++k) {
      const char* at = row + k * cs;
      out[k] = single ? *reinterpret_cast<const float*>(at) : static_cast<float>(*reinterpret_cast<const double*>(at));
    }
  }
}

// numpy does the test over the whole array, so the GIL must be held.
void checkFinite(const py::array& a, const char* what) {
  py::module_ np = py::module_::import("numpy");
  if (!np.attr("all")(np.attr("isfinite")(a)).cast<bool>())
    throw py::value_error(std::string(what) + " holds NaN or infinity");
}

// These words reach Python as the "reason" in train's result, where callers may compare them, so
// changing one changes the interface.
const char* reasonName(StopReason r) {
  switch (r) {
    case StopReason::None: return "none";
    case StopReason::Stopped: return "stopped";
    case StopReason::EpochLimit: return "epochs";
    case StopReason::Tolerance: return "tolerance";
    case StopReason::AllCorrect: return "all correct";
    case StopReason::Patience: return "patience";
    case StopReason::NotANumber: return "not a number";
    case StopReason::Infinite: return "infinite";
  }
  return "none";
}

// The entries of single classes and both averages go through here, so they share the same four
// keys.
py::dict figuresDict(const ClassFigures& f) {
  py::dict d;
  d["precision"] = f.precision;
  d["recall"] = f.recall;
  d["f1"] = f.f1;
  d["support"] = f.support;
  return d;
}

// The figures of one set of classes under the keys of the JSON report, at full
// precision; the accuracy a fraction, as scikit-learn's.
void addClassFigures(py::dict& d, const ClassReport& c, uint32_t patterns) {
  // The division turns a percentage into a fraction: 97.5 becomes 0.975.
  d["accuracy"] = percentOf(c.argMaxCorrect, patterns) / 100.0;
  d["argmax_correct"] = c.argMaxCorrect;
  d["confusion"] = c.confusion;
  if (!c.names.empty()) d["class_names"] = c.names;
  py::list byClass;
  const std::vector<ClassFigures> figures = classFigures(c);
  for (size_t k = 0; k < figures.size(); ++k) {
    py::dict entry = figuresDict(figures[k]);
    // Names and figures are matched by position, so a report with names needs one for each class.
    // Both branches are made py::object because the conditional needs one common type.
    entry["class"] = c.names.empty() ? py::object(py::int_(k)) : py::object(py::str(c.names[k]));
    byClass.append(entry);
  }
  d["by_class"] = byClass;
  d["macro_average"] = figuresDict(macroAverage(c));
  d["weighted_average"] = figuresDict(weightedAverage(c));
}

// Used for the callback's argument and for train's result, so a key added here shows up in both.
py::dict figuresDict(const EpochFigures& f) {
  py::dict d;
  d["epoch"] = f.epoch;
  d["rms_error"] = f.rmsError;
  d["max_error"] = f.maxError;
  d["correct"] = f.correct;
  d["percent"] = f.percent;
  d["best"] = f.best;
  return d;
}

}  // namespace

// A network with its settings and training set: one session.
class Network {
 public:
  // A new network of these layer sizes (inputs, hidden layers, outputs).
  Network(const std::vector<int64_t>& layers, std::optional<uint32_t> seed, const py::dict& settings) {
    const int64_t count = static_cast<int64_t>(layers.size());
    // The limits count hidden layers only; the 2 adds the input and the output layer.
    if (count < minHiddenLayers + 2 || count > maxHiddenLayers + 2) {
      throw py::value_error("a network has " + std::to_string(minHiddenLayers + 2) + " to " +
                            std::to_string(maxHiddenLayers + 2) + " layers, not " + std::to_string(count));
    }
    for (int64_t i = 0; i < count; ++i) {
      // The limit depends on the place: in 64, 32, 10 the 64 is held against maxInputs, the 32
      // against maxHiddenNeurons and the 10 against maxOutputs.
      const int64_t most = i == 0 ? profile.maxInputs : i == count - 1 ? profile.maxOutputs : profile.maxHiddenNeurons;
      if (layers[i] < 1 || layers[i] > most) {
        throw py::value_error("layer " + std::to_string(i) + " has " + std::to_string(layers[i]) +
                              " neurons; the legal range is between 1 and " + std::to_string(most));
      }
    }
    // The layer count and sizes are written after the keywords, so `layers` has the last word, and
    // build comes last because it makes the network from these settings. The narrowing casts rely
    // on the range checks above.
    applySettings(session_.settings, settings);
    session_.settings.layerCount = static_cast<ProfileInt>(count);
    for (int64_t i = 0; i < count; ++i) session_.settings.layerSizes[i] = static_cast<ProfileInt>(layers[i]);
    build(seed);
  }

  // The network file `fileName` with the files it names.
  explicit Network(const std::string& fileName) {
    // Tested before the session is asked, so a missing file gets this text whatever the session
    // would have told.
    if (!std::filesystem::exists(fileName)) raiseOSError("Cannot find file " + fileName + "!");
    bool ok = false;
    fresh([&] { ok = static_cast<bool>(openNetwork(session_, fileName)); });
    if (!ok) raiseOSError(port_.text("Could not read file " + fileName + "!"));
    warnTold();
    // The other methods use session_.network without testing it, so no constructor may finish
    // without a network. If the opened files gave none, one is built here with weights from the
    // clock.
    if (!session_.network) build(std::nullopt);
  }

  std::vector<int64_t> layers() const {
    const NeuralNet& net = *session_.network;
    // The braces hold two pointers, the start and the end of the sizes, so this copies that range
    // and does not make a vector of two values.
    return {net.getLayerSizes(), net.getLayerSizes() + net.getLayerCount()};
  }
  int64_t inputs() const { return session_.network->getLayerSizes()[0]; }
  int64_t outputs() const {
    const NeuralNet& net = *session_.network;
    return net.getLayerSizes()[net.getLayerCount() - 1];
  }
  std::optional<uint32_t> seed() const { return session_.network->weightSeed(); }
  py::dict settings() const { return settingsDict(session_.settings); }
  void set(const py::kwargs& args) { applySettings(session_.settings, args); }

  void save(const std::string& fileName) {
    port_.clear();
    bool ok = false;
    fresh([&] { ok = static_cast<bool>(saveNetwork(session_, fileName)); });
    if (!ok) raiseOSError(port_.text("Could not write file " + fileName + "!"));
  }
  void saveWeightsTo(const std::string& fileName) {
    port_.clear();
    bool ok = false;
    fresh([&] { ok = static_cast<bool>(saveWeights(session_, fileName)); });
    if (!ok) raiseOSError(port_.text("Could not write file " + fileName + "!"));
  }
  void loadWeightsFrom(const std::string& fileName) {
    if (!std::filesystem::exists(fileName)) raiseOSError("Cannot find file " + fileName + "!");
    port_.clear();
    bool ok = false;
    fresh([&] { ok = loadWeights(session_, fileName); });
    if (!ok) raiseOSError(port_.text("Could not read file " + fileName + "!"));
  }
  void exportOnnxTo(const std::string& fileName) {
    port_.clear();
    bool ok = false;
    fresh([&] { ok = exportOnnx(session_, fileName); });
    if (!ok) raiseOSError(port_.text("Could not write file " + fileName + "!"));
  }
  void exportCTo(const std::string& fileName) {
    port_.clear();
    bool ok = false;
    fresh([&] { ok = exportC(session_, fileName); });
    if (!ok) raiseOSError(port_.text("Could not write file " + fileName + "!"));
  }

  // New weights, from `seed` or from the clock.
  void randomizeWith(std::optional<uint32_t> seed) {
    fresh([&] {
      // The seed is fixed for this draw only and taken away afterwards, so it does not stay with
      // the session for later commands.
      session_.random.fixSeed(seed);
      randomize(session_);
      session_.random.fixSeed(std::nullopt);
    });
  }

  // Checks the arguments, keeps the settings, draws new weights if a seed is given, hands a copy
  // of the data to the session and then trains on a worker thread while this one watches for
  // Ctrl-C. The settings stay changed after the run.
  py::dict train(const py::handle& x, const py::handle& y, std::optional<uint32_t> seed, int32_t threads,
                 const py::object& callback, const py::kwargs& settings) {
    if (threads < 0) throw py::value_error("threads must be 0 (every core) or more");
    const py::array xs = asMatrix(x, "X", static_cast<int32_t>(inputs()));
    const py::array ys = asMatrix(y, "Y", static_cast<int32_t>(outputs()));
    if (xs.shape(0) != ys.shape(0)) {
      throw py::value_error("X has " + std::to_string(xs.shape(0)) + " patterns and Y " + std::to_string(ys.shape(0)));
    }
    // This must come before the casts to PatternCount below, which rely on the number being in
    // range.
    if (xs.shape(0) < 1 || static_cast<uint64_t>(xs.shape(0)) > profile.maxPatterns) {
      throw py::value_error("X has " + std::to_string(xs.shape(0)) + " patterns; the legal range is between 1 and " +
                            std::to_string(profile.maxPatterns));
    }
    checkFinite(xs, "X");
    checkFinite(ys, "Y");
    // The keywords go into a copy first, so if one of them is refused with an exception the
    // session keeps its old settings whole.
    TrainingSettings changed = session_.settings;
    applySettings(changed, settings);
    session_.settings = changed;
    // Without a seed the run goes on from the present weights, so a second call to train continues
    // the first.
    if (seed) randomizeWith(seed);

    PatternSet set;
    if (!allocatePatterns(set, static_cast<PatternCount>(xs.shape(0)), static_cast<int32_t>(inputs()),
                          static_cast<int32_t>(outputs()))) {
      // Nothing else owns the set yet, so it is released here before the throw.
      releasePatterns(set);
      throw std::bad_alloc();
    }
    // From here on the run uses its own copy of the data, so Python code may change the arrays in
    // the callback without touching the training.
    copyRows(xs, set.inputs);
    copyRows(ys, set.outputs);
    // The set passes to the session, which is why it is not released here as it is in predict and
    // report.
    fresh([&] { takeTrainingSet(session_, set); });

    port_.clear();
    TrainResult result;
    // Set by the callback on the worker thread or by the waiting loop on this one, hence atomic.
    // The options point to it, and the join below keeps it alive long enough.
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;
    std::exception_ptr failure;
    // A Python object, so it may be assigned only with the GIL held, as the callback does.
    py::object callbackError;
    TrainOptions options;
    options.threads = threads;
    options.cancel = &cancel;
    if (!callback.is_none()) {
      options.afterEpoch = [&](const EpochFigures& f) {
        // The run goes on without the GIL, so it is taken for each call. This works only because
        // the thread waiting below has let it go.
        py::gil_scoped_acquire gil;
        try {
          // The result is judged by its truth in Python: None lets the run go on, and any true
          // value stops it.
          if (py::bool_(callback(figuresDict(f)))) cancel = true;
        } catch (py::error_already_set& e) {
          // The exception must not travel through the engine. Its value is kept with a reference
          // of its own, since `e` ends with this handler, and is raised once the worker is done.
          callbackError = py::reinterpret_borrow<py::object>(e.value());
          cancel = true;
        }
      };
    }
    bool interrupted = false;
    {
      py::gil_scoped_release release;
      // Does by hand what fresh does, because this thread has to keep looking for signals during
      // the run and cannot simply wait in a join.
      session_.random.restart();
      std::thread worker([&] {
        try {
          result = corvalo::train(session_, options);
        } catch (...) {
          failure = std::current_exception();
        }
        // `done` changes under the mutex, so the waiting thread cannot miss the notice between
        // testing it and going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        doneChanged.notify_all();
      });
      // Ctrl-C reaches the interpreter only between two of its instructions: look for
      // it now and then, and stop the run after its epoch.
      std::unique_lock<std::mutex> lock(mutex);
      // Returns true as soon as the worker is done, and false after each 50 ms without that, which
      // is when the body looks for a signal.
      while (!doneChanged.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
        // The mutex is let go before the wait for the GIL, so the worker can still report its end
        // while another Python thread holds the GIL.
        lock.unlock();
        {
          py::gil_scoped_acquire gil;
          // A failing check leaves the handler's exception, such as KeyboardInterrupt, pending on
          // this thread. It is checked no further after that, so no handler runs with an error
          // already set.
          if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            cancel = true;
          }
        }
        lock.lock();
      }
      lock.unlock();
      // After the join `result`, `failure` and `callbackError` have no other user and are read
      // without a lock.
      worker.join();
    }
    // Throws the exception that the signal check left pending. An interrupt goes before an
    // exception of the callback, and that before one of the engine.
    if (interrupted) throw py::error_already_set();
    if (callbackError) {
      // Raises the very object the callback raised, under its own type, so the caller can catch it
      // as if it had called the callback itself.
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(callbackError.ptr())), callbackError.ptr());
      throw py::error_already_set();
    }
    if (failure) std::rethrow_exception(failure);
    if (!result.ran) throw py::value_error(port_.text("The run could not start"));
    warnTold();
    py::dict d = figuresDict(result.last);
    d["reason"] = reasonName(result.reason);
    return d;
  }

  // Runs on the calling thread, one row after the other, and draws no random numbers, so it does
  // not go through fresh.
  py::array_t<float> predict(const py::handle& x) {
    const py::array xs = asMatrix(x, "X", static_cast<int32_t>(inputs()));
    const auto n = xs.shape(0);
    const auto width = static_cast<py::ssize_t>(outputs());
    PatternSet set;
    // Only the inputs of the set are used, so its output width is just 1. With no rows nothing is
    // allocated, and the result has shape (0, outputs).
    if (n > 0 && !allocatePatterns(set, static_cast<PatternCount>(n), static_cast<int32_t>(inputs()), 1)) {
      releasePatterns(set);
      throw std::bad_alloc();
    }
    copyRows(xs, set.inputs);
    py::array_t<float> out({n, width});
    // The pointer is fetched while the GIL is held; the loop then writes plain memory. With 10
    // outputs the answers to row 3 start at index 30.
    float* answers = out.mutable_data();
    {
      py::gil_scoped_release release;
      for (py::ssize_t p = 0; p < n; ++p) session_.network->computeOutputs(set.inputs[p], answers + p * width);
    }
    releasePatterns(set);
    return out;
  }

  // Copies both arrays into a set of its own, so the session's training set stays as it is, and
  // takes the error margin from the session's settings.
  py::dict report(const py::handle& x, const py::handle& y) {
    const py::array xs = asMatrix(x, "X", static_cast<int32_t>(inputs()));
    const py::array ys = asMatrix(y, "Y", static_cast<int32_t>(outputs()));
    if (xs.shape(0) != ys.shape(0)) {
      throw py::value_error("X has " + std::to_string(xs.shape(0)) + " patterns and Y " + std::to_string(ys.shape(0)));
    }
    PatternSet set;
    if (xs.shape(0) > 0 && !allocatePatterns(set, static_cast<PatternCount>(xs.shape(0)),
                                             static_cast<int32_t>(inputs()), static_cast<int32_t>(outputs()))) {
      releasePatterns(set);
      throw std::bad_alloc();
    }
    copyRows(xs, set.inputs);
    copyRows(ys, set.outputs);
    SetReport r;
    {
      py::gil_scoped_release release;
      r = reportOn(*session_.network, "report", set.inputs, set.outputs, set.count, session_.settings.errorMargin,
                   outputClasses(session_));
    }
    // The report is read after the rows are gone, so a SetReport must not point into them.
    releasePatterns(set);
    py::dict d;
    d["patterns"] = r.patterns;
    d["rms_error"] = r.rms;
    d["error_margin"] = r.errorMargin;
    d["correct"] = r.correct;
    d["percent_correct"] = percentOf(r.correct, r.patterns);
    d["output_rms"] = r.outputRms;
    d["one_hot"] = r.oneHot;
    // With one-hot targets the class figures go straight into the result. Otherwise each class
    // target gets an entry of its own under "classes", and that key is missing when there are
    // none.
    if (r.oneHot) {
      addClassFigures(d, r.classes.front(), r.patterns);
    } else if (!r.classes.empty()) {
      py::list classes;
      for (const ClassReport& c : r.classes) {
        py::dict entry;
        entry["first_output"] = c.firstOutput;
        addClassFigures(entry, c, r.patterns);
        classes.append(entry);
      }
      d["classes"] = classes;
    }
    d["collapsed"] = r.collapsed;
    return d;
  }

  // Layer sizes, settings and every bias and weight, bit for bit (pickle).
  py::tuple state() const {
    const NeuralNet& net = *session_.network;
    std::vector<float> parameters(net.parameterCount());
    net.copyParameters(parameters.data());
    // The order of the three parts is what fromState reads back. The parameters are the raw memory
    // of the floats, so no digit is lost to printing, and they are in this machine's byte order.
    return py::make_tuple(
        layers(), settings(),
        py::bytes(reinterpret_cast<const char*>(parameters.data()), parameters.size() * sizeof(float)));
  }
  // Builds a network of the same shape with weights from the clock, then overwrites them. The
  // caller owns the pointer returned.
  static Network* fromState(const py::tuple& t) {
    if (t.size() != 3) throw py::value_error("not the state of a corvalo.Network");
    auto* net = new Network(t[0].cast<std::vector<int64_t>>(), std::nullopt, t[1].cast<py::dict>());
    const std::string bytes = t[2].cast<std::string>();
    NeuralNet& n = *net->session_.network;
    // The size must match before the copy below. A 64-32-10 network with a bias for each hidden
    // and output neuron has 2410 parameters, which makes 9640 bytes.
    if (bytes.size() != n.parameterCount() * sizeof(float)) {
      delete net;
      throw py::value_error("not the state of a corvalo.Network");
    }
    // The bytes go through a vector because the memory of a string need not be aligned for floats.
    std::vector<float> parameters(n.parameterCount());
    std::memcpy(parameters.data(), bytes.data(), bytes.size());
    n.setParameters(parameters.data());
    // The weights no longer come from the draw made while building, so `seed` has to give None.
    n.forgetWeightSeed();
    return net;
  }

 private:
  // Builds from the session's settings, which must be complete by now. A refusal becomes
  // bad_alloc, which Python sees as MemoryError.
  void build(std::optional<uint32_t> seed) {
    bool built = false;
    fresh([&] {
      session_.random.fixSeed(seed);
      built = buildNetworkIfNone(session_) != NetworkBuild::Refused;
      session_.random.fixSeed(std::nullopt);
    });
    if (!built) throw std::bad_alloc();
  }

  // `work` on a fresh thread, with the session's draws from their fixed state.
  template <class F>
  void fresh(F&& work) {
    // The generator is reset before the thread starts, so what a command draws does not depend on
    // the commands before it.
    session_.random.restart();
    onFreshThread(std::forward<F>(work));
  }

  // What a command that went through told: Python warnings.
  void warnTold() {
    // Called only once a command has succeeded; after a failure the same texts go into the
    // exception instead.
    const std::string text = port_.text("");
    if (!text.empty()) PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1);
  }

  // Must stay declared before session_, which holds a pointer to it: members are destroyed in
  // reverse order, so the port outlives the session.
  RecordingPort port_;
  Session session_{&port_};
};

}  // namespace corvalo::python

// pybind11 turns value_error into ValueError, type_error into TypeError and error_already_set back
// into the Python exception it carries, so the methods above throw C++ exceptions throughout.
PYBIND11_MODULE(_core, m) {
  using corvalo::python::Network;
  m.doc() = "Corvalo's training engine for numpy arrays.";
  py::class_<Network>(m, "Network", "A layered feed-forward network with its training settings.")
      .def(py::init([](const std::vector<int64_t>& layers, std::optional<uint32_t> seed, const py::kwargs& settings) {
             // py::kwargs is a dict, so the same constructor serves keywords from Python and the
             // settings that fromState takes from a pickle.
             return new Network(layers, seed, settings);
           }),
           py::arg("layers"), py::kw_only(), py::arg("seed") = py::none(),
           "A new network of these layer sizes (inputs, hidden layers, outputs), its weights drawn from "
           "`seed` (None: the clock). Keywords set training settings.")
      .def_static(
          "open", [](const std::string& fileName) { return new Network(fileName); }, py::arg("path"),
          "Opens a network file with the training, weights and testing files it names.")
      .def_property_readonly("layers", &Network::layers, "The layer sizes, inputs first.")
      .def_property_readonly("inputs", &Network::inputs)
      .def_property_readonly("outputs", &Network::outputs)
      .def_property_readonly("seed", &Network::seed,
                             "The seed the weights were drawn from, or None once they were trained or read.")
      .def_property_readonly("settings", &Network::settings, "The training settings, by keyword.")
      .def("set", &Network::set, "Changes training settings by keyword.")
      .def("save", &Network::save, py::arg("path"), "Writes the network file.")
      .def("save_weights", &Network::saveWeightsTo, py::arg("path"), "Writes the weights file.")
      .def("load_weights", &Network::loadWeightsFrom, py::arg("path"), "Reads a weights file.")
      .def("randomize", &Network::randomizeWith, py::arg("seed") = py::none(),
           "New weights drawn from `seed` (None: the clock).")
      .def("train", &Network::train, py::arg("X"), py::arg("Y"), py::kw_only(), py::arg("seed") = py::none(),
           py::arg("threads") = 0, py::arg("callback") = py::none(),
           "Trains on X (patterns, inputs) and Y (patterns, outputs) until a stop condition holds. "
           "`seed` draws new weights first; `threads` 0 uses every core; `callback(figures)` is called "
           "after every epoch and stops the run by returning True. Keywords set training settings. "
           "Returns the last epoch's figures and the reason the run stopped.")
      .def("predict", &Network::predict, py::arg("X"), "The network's outputs for every row of X.")
      .def("report", &Network::report, py::arg("X"), py::arg("Y"),
           "RMS error, patterns correct within the error margin and, for one-hot targets, the accuracy, "
           "the confusion matrix and precision, recall, F1 and support by class with their macro and "
           "weighted averages (under 'classes', with the first output of each, for class targets beside "
           "other outputs). Classes go by the names of the network's CSV class target, else by index.")
      .def("export_onnx", &Network::exportOnnxTo, py::arg("path"), "Writes the network as an ONNX model.")
      .def("export_c", &Network::exportCTo, py::arg("path"), "Writes the network as C source.")
      .def(py::pickle([](const Network& n) { return n.state(); },
                      [](const py::tuple& t) { return std::unique_ptr<Network>(Network::fromState(t)); }));
}
