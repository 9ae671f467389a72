// The help viewer: one window showing the program's help page, at its contents or at a
// keyword's topic.
#include <QTextBrowser>

#include "ui/platform/help_anchor.h"
#include "ui/platform/qt/images.h"
#include "ui/platform/qt/qt_platform.h"

namespace corvalo {

namespace {

// An empty page is replaced by a short notice, so the viewer has something to show.
QString pageHtml(const std::string& html) {
  if (!html.empty()) return QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
  return QStringLiteral(
      "<html><body><h1><a name=\"contents\">Corvalo Help</a></h1>"
      "<p>The help text is not available in this build.</p></body></html>");
}

// A plain, case-sensitive text search for the attribute in double quotes, so "contents" matches
// name="contents" but not name="Contents".
bool hasAnchor(const QString& html, const QString& anchor) {
  return html.contains("name=\"" + anchor + '"') || html.contains("id=\"" + anchor + '"');
}

}  // namespace

// The window is built on first use and then kept: Quit only hides it, and does nothing if help was
// not opened yet. A keyword is tried first as converted by helpAnchor, then as given; without a
// match the page is shown from its start.
void QtPlatform::help(Window*, HelpCommand command, std::string_view keyword) {
  callOnUiThread([&] {
    if (command == HelpCommand::Quit) {
      if (help_) help_->hide();
      return;
    }
    if (!help_) {
      help_ = std::make_unique<QTextBrowser>();
      help_->setWindowTitle("Corvalo Help");
      help_->setWindowIcon(programIcon());
      help_->setOpenExternalLinks(true);
      help_->resize(560, 480);
      help_->setHtml(pageHtml(helpPage_));
    }
    help_->show();
    help_->raise();
    // The search uses the browser's own HTML, so it covers whichever page pageHtml chose.
    const QString html = help_->toHtml();
    const QString anchor = QString::fromStdString(helpAnchor(keyword));
    const QString raw = QString::fromUtf8(keyword.data(), static_cast<qsizetype>(keyword.size()));
    if (command == HelpCommand::Keyword && !anchor.isEmpty() && hasAnchor(html, anchor))
      help_->scrollToAnchor(anchor);
    else if (command == HelpCommand::Keyword && !raw.isEmpty() && hasAnchor(html, raw))
      help_->scrollToAnchor(raw);
    else
      help_->moveCursor(QTextCursor::Start);
  });
}

// Null until help() has first shown the window; the platform keeps ownership.
QTextBrowser* QtPlatform::helpBrowser() const { return help_.get(); }

}  // namespace corvalo
