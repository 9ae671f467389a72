// The open and save dialogs with the rules of the original common dialogs: filter pairs,
// a default extension, must-exist, create and overwrite prompts.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"

namespace corvalo {

namespace {

// Builds one Qt filter per pair: "Data" with "*.csv;*.txt" becomes "Data (*.csv *.txt)". A null
// pattern matches every file, and a description that already ends in its pattern is kept as it is.
QStringList nameFilters(const FileDialogSpec& spec) {
  QStringList filters;
  for (const FileDialogSpec::Filter& f : spec.filters) {
    QString pattern = QString::fromLatin1(f.pattern ? f.pattern : "*");
    // Qt separates the patterns of a filter by spaces.
    pattern.replace(';', ' ');
    QString description = QString::fromLatin1(f.description ? f.description : "");
    // Qt reads the patterns from the parentheses of the description.
    if (!description.contains('(' + pattern + ')')) description += " (" + pattern + ')';
    filters << description;
  }
  return filters;
}

// The extension a filter such as "CSV Files (*.csv)" names, or empty for "*.*" and
// patterns of several extensions.
QString filterExtension(const QString& filter) {
  // For "CSV Files (*.csv)" open is 10 and close 16, so three characters from position 13 give
  // "csv". "(*.*)" leaves "*" and "(*.csv *.txt)" leaves "csv *.txt"; both fail the
  // letter-or-digit test below.
  const qsizetype open = filter.lastIndexOf(QStringLiteral("(*."));
  const qsizetype close = filter.indexOf(')', open);
  if (open < 0 || close < 0) return {};
  const QString extension = filter.mid(open + 3, close - open - 3);
  for (QChar c : extension)
    if (!c.isLetterOrNumber()) return {};
  return extension;
}

// Runs the dialog until a name passes the checks or the user cancels, which gives nullopt. It
// creates widgets, so it has to run on the UI thread; both callers see to that.
std::optional<std::string> showFileDialog(Window* owner, const FileDialogSpec& spec, bool save) {
  auto* ownerWindow = dynamic_cast<QtWindow*>(owner);
  QFileDialog dialog(ownerWindow ? ownerWindow->widget() : nullptr);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // It disables its owner only, like the other dialogs.
  if (ownerWindow) dialog.setWindowModality(Qt::WindowModal);
  dialog.setWindowTitle(spec.title ? QString::fromLatin1(spec.title)
                                   : (save ? QStringLiteral("Save As") : QStringLiteral("Open")));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // A save never requires an existing file, even when fileMustExist is set.
  dialog.setFileMode(!save && spec.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The option is a negative one: Qt asks before overwriting only for a save with overwritePrompt.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(save && spec.overwritePrompt));
  if (spec.defaultExtension && *spec.defaultExtension)
    dialog.setDefaultSuffix(QString::fromLatin1(spec.defaultExtension));
  const QStringList filters = nameFilters(spec);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // A save dialog of several kinds of file adds the extension of the kind chosen.
  if (save && spec.defaultExtension && *spec.defaultExtension)
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &spec](const QString& filter) {
      // The suffix from the spec stays in force until the user picks another filter, and returns
      // for filters that name no single extension. Capturing by reference works because dialog and
      // spec both outlive the exec() calls below.
      const QString extension = filterExtension(filter);
      dialog.setDefaultSuffix(extension.isEmpty() ? QString::fromLatin1(spec.defaultExtension) : extension);
    });
  // A name with a directory part decides the folder and overrides spec.folder; a relative one such
  // as "runs/a.csv" is resolved against the current directory. Only "a.csv" is then selected.
  const QFileInfo initial(QString::fromStdString(spec.initialName));
  if (!spec.initialName.empty() && (initial.isAbsolute() || spec.initialName.find('/') != std::string::npos))
    dialog.setDirectory(initial.absolutePath());
  else if (!spec.folder.empty())
    dialog.setDirectory(QString::fromStdString(spec.folder));
  if (!spec.initialName.empty()) dialog.selectFile(initial.fileName());

  // A failed check shows the same dialog again, so the user can correct the choice instead of
  // starting over.
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString name = dialog.selectedFiles().first();
    const QFileInfo info(name);
    if (spec.pathMustExist && !info.absoluteDir().exists()) {
      QMessageBox::warning(&dialog, dialog.windowTitle(),
                           name + "\nPath does not exist.\nCheck the path and try again.");
      continue;
    }
    // Closing the question counts as No, since anything but Yes returns to the dialog.
    if (spec.createPrompt && !info.exists()) {
      const auto answer = QMessageBox::question(&dialog, dialog.windowTitle(),
                                                name + "\nThis file does not exist.\nDo you want to create it?",
                                                QMessageBox::Yes | QMessageBox::No);
      if (answer != QMessageBox::Yes) continue;
    }
    return name.toStdString();
  }
}

}  // namespace

std::optional<std::string> QtPlatform::openFileDialog(Window* owner, const FileDialogSpec& spec) {
  std::optional<std::string> result;
  // callOnUiThread returns only after the lambda has run, so result is filled in by then and the
  // references stay valid, whichever thread calls.
  callOnUiThread([&] { result = showFileDialog(owner, spec, false); });
  return result;
}

std::optional<std::string> QtPlatform::saveFileDialog(Window* owner, const FileDialogSpec& spec) {
  std::optional<std::string> result;
  callOnUiThread([&] { result = showFileDialog(owner, spec, true); });
  return result;
}

}  // namespace corvalo
