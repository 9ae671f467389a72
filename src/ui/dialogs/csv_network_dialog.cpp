/*
 * Runs the modal dialog that turns a previewed CSV file into a network file. runCsvNetworkDialog
 * builds a DialogState with guessed column roles and an output name; dialogProc fills the controls
 * from it and writes role changes back into it. The Create button gathers the other fields into a
 * CsvNetworkPlan, checks it, asks before replacing a file and hands the plan to writeCsvNetwork.
 * The dialog ends with D::Create only when that succeeded, and only then does the caller receive
 * the file's name.
 */
#include "ui/dialogs/csv_network_dialog.h"

#include <charconv>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "core/formats/csv/csv_field.h"
#include "core/settings/profile.h"
#include "core/settings/ranges.h"
#include "ui/checks/field_checks.h"
#include "ui/desktop/desktop.h"

namespace corvalo {

namespace {

using K = ControlKind;
namespace D = CsvDialogId;

// Sets the flag on a copy, so that an entry of the table below can stay a short positional
// initializer.
constexpr ControlTemplate number(ControlTemplate c) {
  c.number = true;
  return c;
}

// Every field has a label with a mnemonic that moves the focus to it.
constexpr ControlTemplate kControls[] = {
    {kNoId, K::Label, "C&olumns and the first rows of the file:", 8, 6, 200, 9},
    {D::Table, K::Table, "", 8, 16, 324, 100},
    {D::RoleLabel, K::Label, "&Role of the column:", 8, 124, 90, 9},
    {D::Role, K::ComboBox, "", 100, 122, 110, 13},
    {D::Summary, K::Display, "", 216, 124, 116, 18},
    {kNoId, K::Label, "&Scaling:", 8, 142, 90, 9},
    {D::Scaling, K::ComboBox, "", 100, 140, 110, 13},
    {kNoId, K::Label, "&Hidden layers:", 8, 159, 90, 9},
    {D::Hidden, K::Edit, "", 100, 157, 60, 12},
    {kNoId, K::Label, "neurons of each, such as 8 or 10 5", 164, 159, 168, 9},
    {kNoId, K::Label, "&Method:", 8, 176, 90, 9},
    {D::Method, K::ComboBox, "", 100, 174, 110, 13},
    {kNoId, K::Label, "&Epochs:", 8, 193, 90, 9},
    number({D::Epochs, K::Edit, "", 100, 191, 60, 12}),
    {D::Note, K::Display, "", 8, 208, 324, 9},
    {D::Create, K::DefaultPushButton, "&Create", 222, 220, 50, 14},
    {D::Cancel, K::PushButton, "Cancel", 282, 220, 50, 14},
};

constexpr DialogTemplate kTemplate{
    "CSVNET", "New Network from CSV", 40, 30, 340, 240, "MS Sans Serif", 8, kControls, {}, {}};

// Indexed by ColumnRole in roleText, and the role list's selection is cast straight back to a
// ColumnRole, so the order here must match the enumeration.
constexpr const char* kRoles[] = {"Input", "Target (number)", "Target (class)", "Ignored"};
constexpr const char* kScalings[] = {"Min-max to 0..1", "None (values as they are)"};  // CsvScaling order
struct MethodChoice {
  const char* text;
  TrainingMethod method;
};
// The method list is filled in this order and create uses its selection as the index here, so
// entries can be reordered freely; the first one is preselected.
constexpr MethodChoice kMethods[] = {
    {"RPROP", TrainingMethod::Rprop},
    {"QuickProp", TrainingMethod::QuickProp},
    {"Backpropagation - Online", TrainingMethod::Pattern},
    {"Online, patterns randomized", TrainingMethod::Shuffle},
    {"Backpropagation - Batch", TrainingMethod::Batch},
    {"Batch, Delta Bar Delta", TrainingMethod::Dbd},
};
constexpr uint32_t kDefaultEpochs = 1000;
constexpr const char* kCaption = "New Network from CSV";

// Lives in runCsvNetworkDialog while the modal dialog runs. The CSV name and the preview are
// references to the caller's objects, which must outlast it. The table gets one heading for each
// entry of `roles`, so its selection indexes `roles` directly.
struct DialogState {
  const std::string& csvFile;
  const CsvPreview& preview;
  std::string networkFile;
  std::vector<ColumnRole> roles;
};

std::vector<std::string> headings(const DialogState& s) {
  std::vector<std::string> out;
  for (size_t c = 0; c < s.roles.size(); ++c) out.push_back(columnHeading(s.preview, c, s.roles[c]));
  return out;
}

// Columns without a name are counted from one: index 2 becomes "Column 3". The size check covers a
// preview with fewer names than columns.
std::string columnName(const CsvPreview& preview, size_t column) {
  if (column < preview.names.size() && !preview.names[column].empty()) return preview.names[column];
  return "Column " + std::to_string(column + 1);
}

// The role list shows the current column's role, and its label names the column.
void showCurrentColumn(Window& w, const DialogState& s) {
  const int column = w.selection(D::Table);
  // A negative selection means no current column and must not reach the cast to size_t.
  if (column < 0) return;
  const auto c = static_cast<size_t>(column);
  w.setSelection(D::Role, static_cast<int>(s.roles[c]));
  w.setText(D::RoleLabel, "&Role of " + columnName(s.preview, c) + ":");
}

// Ignored columns are not counted. Two inputs, a number target and a class target give "2 inputs"
// and, on the next line, "1 number target, 1 class target".
void showSummary(Window& w, const DialogState& s) {
  int inputs = 0, numbers = 0, classes = 0;
  for (ColumnRole r : s.roles) {
    inputs += r == ColumnRole::Input;
    numbers += r == ColumnRole::NumberTarget;
    classes += r == ColumnRole::ClassTarget;
  }
  std::string text = std::to_string(inputs) + (inputs == 1 ? " input" : " inputs") + "\n";
  if (numbers + classes == 0) text += "no target";
  if (numbers > 0) text += std::to_string(numbers) + (numbers == 1 ? " number target" : " number targets");
  if (numbers > 0 && classes > 0) text += ", ";
  if (classes > 0) text += std::to_string(classes) + (classes == 1 ? " class target" : " class targets");
  w.setText(D::Summary, text);
}

std::vector<std::string> texts(std::span<const char* const> list) { return {list.begin(), list.end()}; }

void refuse(Window& w, const std::string& text, int field) {
  platform().messageBox(&w, text, kCaption, MessageIcon::Warning, MessageButtons::Ok);
  // With kNoId there is no field to correct, so the message stands alone; otherwise the field gets
  // the focus with its content selected.
  if (field == kNoId) return;
  w.setFocus(field);
  w.selectAll(field);
}

// "10 5" or "10, 5": the sizes of the hidden layers; none for a text that is no list of
// whole numbers.
std::optional<std::vector<int32_t>> hiddenSizes(const std::string& text) {
  // For "10, 5" the loop stores 10, skips the comma and the blank, and stores 5. A blank text
  // gives an empty list, which is not the same as no list. The range of the sizes is not checked
  // here.
  std::vector<int32_t> sizes;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == ' ' || *p == ',' || *p == '\t') {
      ++p;
      continue;
    }
    int32_t v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    // from_chars stops at the first character that is no digit, so a separator or the end must
    // follow: "10x5" is refused, and so is a number too large for int32_t.
    if (ec != std::errc() || (next < end && *next != ' ' && *next != ',' && *next != '\t')) return std::nullopt;
    sizes.push_back(v);
    p = next;
  }
  return sizes;
}

// Create: the fields read, the plan written; false (after a message) keeps the dialog open.
bool create(Window& w, DialogState& s) {
  const auto hidden = hiddenSizes(w.text(D::Hidden));
  if (!hidden) {
    refuse(w, "The hidden layers are given as whole numbers, one for each layer, such as 8 or 10 5.", D::Hidden);
    return false;
  }
  const std::optional<int32_t> epochs =
      checkIntField(w, D::Epochs, static_cast<int32_t>(kDefaultEpochs), ranges::epochs.min, ranges::epochs.max);
  if (!epochs) return false;
  CsvNetworkPlan plan;
  plan.csvFile = s.csvFile;
  plan.roles = s.roles;
  plan.scaling = w.selection(D::Scaling) == 1 ? CsvScaling::None : CsvScaling::MinMax;
  plan.hidden = *hidden;
  const int method = w.selection(D::Method);
  // No selection is negative and must not index kMethods; RPROP is used then.
  plan.method = method >= 0 ? kMethods[method].method : TrainingMethod::Rprop;
  plan.epochs = static_cast<uint32_t>(*epochs);
  // Seen in the rows shown; the reader finds it in rows further down.
  for (size_t c = 0; c < s.roles.size(); ++c)
    if (s.roles[c] == ColumnRole::NumberTarget && !s.preview.numeric[c]) {
      // Looks for a cell to quote in the message. Once a non-empty one is found, the test of
      // `example` keeps later rows from replacing it.
      std::string example;
      for (const auto& row : s.preview.rows)
        if (double v; example.empty() && csv::toNumber(row[c].data(), row[c].size(), false, v) != csv::Reading::Number)
          example = row[c];
      refuse(w,
             "Column " + std::to_string(c + 1) + " (" + columnName(s.preview, c) + ") holds text such as " +
                 csv::shown(example.data(), example.size()) +
                 "; a number target holds numbers only (make it a class target).",
             D::Table);
      return false;
    }
  {
    // A trial run of the plan on settings that are thrown away: an empty text means it is
    // acceptable. It comes before the question about replacing the file, so that nobody is asked
    // on behalf of a plan that cannot be written.
    TrainingSettings check;
    if (const std::string why = planSettings(plan, check); !why.empty()) {
      // The field to correct is chosen by the wording of the message: one that contains "hidden"
      // leads to the hidden layers' edit, any other to the table. Whoever rewords planSettings'
      // messages must keep that word.
      refuse(w, why, why.find("hidden") != std::string::npos ? D::Hidden : D::Table);
      return false;
    }
  }
  if (platform().fileExists(s.networkFile)) {
    const std::string text = messageFileName(s.networkFile) + " already exists.\nReplace it (and its scale file)?";
    // No and Cancel alike go back to the dialog with nothing written.
    if (platform().messageBox(&w, text, kCaption, MessageIcon::Question, MessageButtons::YesNoCancel) != Answer::Yes)
      return false;
  }
  // A large file takes a while: its progress, with Cancel, as a training load shows it.
  const std::unique_ptr<ProgressDialog> progress = platform().createProgressDialog(&w, kCaption);
  const std::string reading = "Reading " + fileTitle(s.csvFile) + ": ";
  const CsvNetworkProblem problem =
      writeCsvNetwork(plan, s.networkFile, desktop.threads, [&](uint64_t done, uint64_t total, uint64_t rows) {
        // The result of update is the callback's answer to writeCsvNetwork. Done 50 of total 200
        // shows 25 percent; a total of 0 shows 100 instead of dividing by zero.
        return progress->update(reading + std::to_string(rows) + " rows",
                                total > 0 ? static_cast<int>(done * 100 / total) : 100);
      });
  using P = CsvNetworkProblem::Kind;
  switch (problem.kind) {
    case P::None: return true;
    // No message, as the user stopped the reading; the dialog stays open with its entries.
    case P::Cancelled: return false;
    case P::Plan: refuse(w, problem.text, kNoId); return false;
    case P::NotRead: refuse(w, "Could not read file " + messageFileName(problem.file) + "!", kNoId); return false;
    case P::Data:
      refuse(w, "Invalid CSV file " + messageFileName(problem.file) + "!\n" + problem.text, D::Table);
      return false;
    case P::NotWritten: refuse(w, "Could not write file " + messageFileName(problem.file) + "!", kNoId); return false;
  }
  // Each case above returns, so only a value outside the enumerators gets here, and it counts as a
  // failure.
  return false;
}

intptr_t dialogProc(DialogState& s, Window& w, const Message& m) {
  switch (m.type) {
    case MessageType::Create:
      // Lists are filled before an entry of them is selected, and the table's column 0 is selected
      // before showCurrentColumn, which reads that selection.
      w.setItems(D::Table, headings(s));
      w.setRows(D::Table, s.preview.rows);
      w.setSelection(D::Table, 0);
      w.setItems(D::Role, texts(kRoles));
      w.setItems(D::Scaling, texts(kScalings));
      w.setSelection(D::Scaling, 0);
      {
        std::vector<std::string> methods;
        for (const MethodChoice& c : kMethods) methods.emplace_back(c.text);
        w.setItems(D::Method, methods);
      }
      w.setSelection(D::Method, 0);
      // The first hidden layer of default-constructed settings is offered as the only one.
      w.setText(D::Hidden, std::to_string(TrainingSettings{}.layerSizes[1]));
      w.setText(D::Epochs, std::to_string(kDefaultEpochs));
      w.setText(D::Note, "Create writes " + fileTitle(s.networkFile) + " and its scale file beside " +
                             fileTitle(s.csvFile) + " and opens it.");
      showCurrentColumn(w, s);
      showSummary(w, s);
      w.setFocus(D::Table);
      return 1;
    case MessageType::Close: platform().endDialog(w, D::Cancel); return 1;
    case MessageType::Command:
      if (m.id == D::Table && m.code == kSelectionChanged) {
        showCurrentColumn(w, s);
        return 1;
      }
      if (m.id == D::Role && m.code == kSelectionChanged) {
        const int column = w.selection(D::Table), role = w.selection(D::Role);
        if (column < 0 || role < 0) return 1;
        s.roles[static_cast<size_t>(column)] = static_cast<ColumnRole>(role);
        // The role is the second line of a column's heading, so the headings are rebuilt when it
        // changes.
        w.setItems(D::Table, headings(s));
        showSummary(w, s);
        return 1;
      }
      if (m.code != kButtonClicked) return 0;
      if (m.id == D::Cancel) {
        platform().endDialog(w, D::Cancel);
        return 1;
      }
      if (m.id == D::Create) {
        if (create(w, s)) platform().endDialog(w, D::Create);
        return 1;
      }
      return 0;
    default: return 0;
  }
}

}  // namespace

const char* roleText(ColumnRole role) { return kRoles[static_cast<int>(role)]; }

std::string columnHeading(const CsvPreview& preview, size_t column, ColumnRole role) {
  return columnName(preview, column) + "\n" + roleText(role);
}

std::string networkFileFor(const std::string& csvFile) {
  const size_t slash = csvFile.rfind('/');
  const size_t dot = csvFile.rfind('.');
  // The dot must come after the last slash and not directly behind it. "a/set.csv" gives
  // "a/set.net", while "a.b/set" has its dot in the directory and gives "a.b/set.net"; "a/.csv"
  // keeps its whole name and gives "a/.csv.net".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (hasExtension ? csvFile.substr(0, dot) : csvFile) + ".net";
}

bool runCsvNetworkDialog(Window* owner, const std::string& csvFile, const CsvPreview& preview,
                         std::string& networkFile) {
  // The roles start as guesses from the preview and the user corrects them in the dialog. The
  // lambda below holds `s` by reference, so `s` must live until runModal returns.
  DialogState s{csvFile, preview, networkFileFor(csvFile), guessRoles(preview)};
  const int result =
      platform().runModal(kTemplate, owner, [&s](Window& w, const Message& m) { return dialogProc(s, w, m); });
  if (result != D::Create) return false;
  networkFile = s.networkFile;
  return true;
}

const DialogTemplate& csvNetworkTemplate() { return kTemplate; }

}  // namespace corvalo
