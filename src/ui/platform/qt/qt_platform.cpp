#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/progress_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>

#include "ui/platform/image_canvas.h"
#include "ui/platform/qt/buffer_canvas.h"
#include "ui/platform/qt/qt_window.h"

namespace corvalo {

namespace {

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QtWindow* asQt(Window* w) { return dynamic_cast<QtWindow*>(w); }
QWidget* ownerWidget(Window* w) {
  QtWindow* q = asQt(w);
  return q ? q->widget() : nullptr;
}

}  // namespace

QtPlatform::QtPlatform(std::string helpPage) : helpPage_(std::move(helpPage)) {
  // The program decides when it ends (the main window's destruction posts the quit).
  QApplication::setQuitOnLastWindowClosed(false);
  // The desktop's look (or the one asked for with -style) until the classic one is chosen.
  desktopStyle_ = QApplication::style()->name();
  // A style sheet (-stylesheet) that gives text one colour gives it to disabled controls
  // too, which then look enabled; unless it says how they look, they are dimmed to a grey
  // that reads on light and dark backgrounds alike.
  QString sheet = qApp->styleSheet();
  if (sheet.startsWith(QStringLiteral("file:///"))) {  // -stylesheet names a file
    QFile file(sheet.mid(7));
    sheet = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  if (!sheet.isEmpty() && !sheet.contains(QStringLiteral(":disabled")))
    qApp->setStyleSheet(sheet + QStringLiteral("\n*:disabled { color: #808080; }\n"));
}

void QtPlatform::setClassicAppearance(bool on) {
  if (on == classic_) return;
  classic_ = on;
  // The classic style draws the grey, bevelled controls of the desktop the panel was
  // laid out for.
  if (QStyle* style = QStyleFactory::create(on ? QStringLiteral("Windows") : desktopStyle_))
    QApplication::setStyle(style);
  for (const QtWindow* w : windows_) const_cast<QtWindow*>(w)->applyAppearance();
}

Rect QtPlatform::workArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return Rect{0, 0, 1024, 768};
  const QRect r = screen->availableGeometry();
  return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QtPlatform::~QtPlatform() {
  if (waiting_) QApplication::restoreOverrideCursor();
}

bool QtPlatform::onUiThread() const { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

std::unique_ptr<Window> QtPlatform::createDialogWindow(const DialogTemplate& dialog, WindowProc proc, Window* owner) {
  const auto style = owner ? QtWindow::Style::Dialog : QtWindow::Style::Panel;
  auto w = std::make_unique<QtWindow>(*this, dialog, std::move(proc), asQt(owner), style);
  w->deliver(Message{MessageType::Create});
  // Templates are created visible.
  if (!w->dialogResult()) w->show();
  return w;
}

std::unique_ptr<Window> QtPlatform::createWindow(const WindowSpec& spec, WindowProc proc) {
  auto w = std::make_unique<QtWindow>(*this, spec, std::move(proc));
  w->deliver(Message{MessageType::Create});
  return w;
}

int QtPlatform::runModal(const DialogTemplate& dialog, Window* owner, WindowProc proc) {
  QtWindow w(*this, dialog, std::move(proc), asQt(owner), QtWindow::Style::ModalDialog);
  w.deliver(Message{MessageType::Create});
  if (!w.dialogResult()) w.dialog()->exec();
  w.deliver(Message{MessageType::Destroy});
  return w.dialogResult().value_or(0);
}

void QtPlatform::endDialog(Window& dialog, int result) {
  if (QtWindow* w = asQt(&dialog)) w->endDialog(result);
}

Answer QtPlatform::messageBox(Window* owner, std::string_view text, std::string_view caption, MessageIcon icon,
                              MessageButtons buttons) {
  Answer answer = Answer::Ok;
  callOnUiThread([&] {
    QWidget* parent = ownerWidget(owner);
    QMessageBox box(parent);
    // Like a dialog, a box disables its owner only.
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box.setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    switch (icon) {
      case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
      case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
      case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    if (buttons == MessageButtons::YesNoCancel) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::Cancel);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
    }
    switch (box.exec()) {
      case QMessageBox::Yes: answer = Answer::Yes; break;
      case QMessageBox::No: answer = Answer::No; break;
      case QMessageBox::Cancel: answer = Answer::Cancel; break;
      default: answer = buttons == MessageButtons::YesNoCancel ? Answer::Cancel : Answer::Ok;
    }
  });
  return answer;
}

namespace {

// An image of its own; written through QSaveFile, so a failed write leaves the old file.
class QtImage final : public ForwardingImage {
 public:
  QtImage(int32_t width, int32_t height) : canvas_(nullptr, Qt::white) { canvas_.resize(QSize(width, height)); }
  bool savePng(const std::string& path) override {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!canvas_.image().save(&file, "PNG")) {
      file.cancelWriting();
      return false;
    }
    return file.commit();
  }

 private:
  Canvas& target() override { return canvas_; }
  BufferCanvas canvas_;
};

}  // namespace

std::unique_ptr<ImageCanvas> QtPlatform::createImage(int32_t width, int32_t height) {
  return std::make_unique<QtImage>(std::max(1, width), std::max(1, height));
}

bool QtPlatform::fileExists(const std::string& path) {
  return !path.empty() && QFileInfo::exists(QString::fromStdString(path));
}

std::unique_ptr<ProgressDialog> QtPlatform::createProgressDialog(Window* owner, std::string_view caption) {
  return makeProgressDialog(ownerWidget(owner), caption);
}

std::string QtPlatform::preference(std::string_view key) {
  return QSettings().value(qstr(key)).toString().toStdString();
}

void QtPlatform::setPreference(std::string_view key, std::string_view value) {
  QSettings().setValue(qstr(key), qstr(value));
}

void QtPlatform::setCursor(Cursor cursor) {
  callOnUiThread([&] {
    if (cursor == Cursor::Wait && !waiting_) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      waiting_ = true;
    } else if (cursor == Cursor::Arrow && waiting_) {
      QApplication::restoreOverrideCursor();
      waiting_ = false;
    }
  });
}

int QtPlatform::run() {
  // A quit requested before the loop started ends it at once.
  if (quitPending_) {
    quitPending_ = false;
    return quitCode_;
  }
  return QApplication::exec();
}

void QtPlatform::postQuit(int code) {
  quitCode_ = code;
  quitPending_ = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, code] {
        quitPending_ = false;
        QCoreApplication::exit(code);
      },
      Qt::QueuedConnection);
}

void QtPlatform::processEventsUntil(const std::function<bool()>& done) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (done()) break;
    // Nothing may arrive when the worker ends: look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void QtPlatform::callOnUiThread(const std::function<void()>& fn) {
  // A blocking call into the calling thread would hang: call directly there.
  if (onUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void QtPlatform::exitProcess(int status) {
  // At once, without tearing down windows or static objects.
  std::fflush(nullptr);
  std::_Exit(status);
}

void QtPlatform::setClipboardText(std::string_view text) {
  QApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace corvalo
