// The progress dialog on Qt: application-modal, so that no command can start while the
// task runs, and shown only after half a second. Events are handled from update(), the
// task's own calls, once the dialog is up.
#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <QFontMetrics>

#include <algorithm>
#include <climits>
#include <memory>

#include "ui/platform/qt/progress_dialog.h"

namespace corvalo {

namespace {

class QtProgress final : public ProgressDialog {
 public:
  QtProgress(QWidget* owner, std::string_view caption)
      : dialog_(std::make_unique<QProgressDialog>(owner)),
        caption_(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()))) {
    dialog_->setWindowTitle(caption_);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setRange(0, 100);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // We decide when it shows, not its own estimate.
    dialog_->setMinimumDuration(INT_MAX);
    // Wide enough for the longest counts from the start: the dialog does not grow with
    // its label once it is shown.
    const QFontMetrics metrics(dialog_->font());
    dialog_->setMinimumWidth(std::max(metrics.horizontalAdvance(caption_),
                                      metrics.horizontalAdvance("Reading patterns: 2000000000 of 2000000000")) +
                             metrics.averageCharWidth() * 12);
    started_.start();
  }
  ~QtProgress() override {
    if (arrow_) QApplication::restoreOverrideCursor();
  }

  bool update(std::string_view text, int percent) override {
    if (!dialog_->isVisible()) {
      if (started_.elapsed() < kDelayMs) return true;
      dialog_->show();
      // The wait cursor of the task would hide that Cancel can be pressed.
      QApplication::setOverrideCursor(Qt::ArrowCursor);
      arrow_ = true;
      pumped_.start();
    } else if (pumped_.elapsed() < kPumpMs) {
      return !dialog_->wasCanceled();
    }
    dialog_->setLabelText(caption_ + "\n" + QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    dialog_->setValue(percent);
    QApplication::processEvents();
    pumped_.restart();
    return !dialog_->wasCanceled();
  }

 private:
  static constexpr qint64 kDelayMs = 500;
  static constexpr qint64 kPumpMs = 100;
  std::unique_ptr<QProgressDialog> dialog_;
  QString caption_;
  QElapsedTimer started_;
  QElapsedTimer pumped_;
  bool arrow_ = false;
};

}  // namespace

std::unique_ptr<ProgressDialog> makeProgressDialog(QWidget* owner, std::string_view caption) {
  return std::make_unique<QtProgress>(owner, caption);
}

}  // namespace corvalo
