// The real program's windows on the Qt back end (offscreen): open the XOR example through
// the Open Network dialog, train it, watch the figures change and the run end. Built on
// each profile: Corvalo16 trains on its window timer and has no toolbar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/engine/run/training_run.h"
#include "core/formats/patterns.h"
#include "core/formats/state.h"
#include "core/settings/profile.h"
#include "core/settings/settings.h"
#include "temp_dir.h"
#include "ui/desktop/desktop.h"
#include "ui/dialogs/help_text.h"
#include "ui/panel/panel.h"
#include "ui/panel/report_window.h"
#include "ui/panel/status_line.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/resources/ids.h"
#include "when_modal_opens.h"

namespace corvalo::test {
namespace {

int argc = 1;
char name[] = "program_qt_test";
char* argv[] = {name, nullptr};

Message command(int id) { return Message{MessageType::Command, id, kButtonClicked}; }

// The program started on the Qt back end as main() starts it; at the end of the scope
// its main window is closed (without the save questions) and the program ended.
class QtProgram {
 public:
  QtProgram() {
    setPlatform(&qt);
    flags = PanelFlags{};
    int exitCode = -5;
    started = startProgram(windows, exitCode);
  }
  ~QtProgram() {
    flags.networkDirty = flags.weightsDirty = false;
    if (started) mainWindow->send(Message{MessageType::Close});
    endProgram(windows);
    network.reset();
    releasePatterns(trainingSet);
    releasePatterns(testingSet);
    setPlatform(nullptr);
  }
  QtProgram(const QtProgram&) = delete;
  QtProgram& operator=(const QtProgram&) = delete;

  QtPlatform qt{helpHtml()};  // as the program gives it
  ProgramWindows windows;
  bool started = false;
};

std::string titled(const char* name) { return std::string(profile.programTitle) + " - " + name; }

TEST(ProgramQt, OpenTrainAndWatchTheRunEnd) {
  const std::string example = std::string(CORVALO_EXAMPLES_DIR) + "/xor.net";
  ASSERT_TRUE(std::filesystem::exists(example)) << example;
  QApplication app(argc, argv);
  {
    QtProgram program;
    ASSERT_TRUE(program.started);
    QtPlatform& qt = program.qt;
    Window& w = *mainWindow;
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.title(), titled("(untitled)"));
    EXPECT_FALSE(w.isEnabled(Id::Train));
    QWidget* top = dynamic_cast<QtWindow&>(w).widget();
    EXPECT_EQ(top->findChildren<QToolBar*>().size(), profile.toolbar ? 1u : 0u);

    whenModalOpens([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectFile(QString::fromStdString(example));
      static_cast<QDialog*>(dialog)->accept();
    });
    w.send(command(Id::OpenNetwork));
    EXPECT_EQ(w.title(), titled("xor.net"));
    EXPECT_EQ(w.text(Id::TrainingFileDisplay), "xor.trn");
    EXPECT_EQ(w.text(Id::TrainingPatterns).empty(), false);
    ASSERT_TRUE(w.isEnabled(Id::Train));
    ASSERT_EQ(w.toolbarIsEnabled(Id::Train), profile.toolbar);

    // The main window as the user sees it after Open, for the two profiles side by side.
    QApplication::processEvents();
    const QImage shot = top->grab().toImage();
    EXPECT_EQ(shot.size(), top->size());
    QDir().mkpath(CORVALO_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(QString(CORVALO_SCREENSHOT_DIR) + "/main_window_" + QString::number(profile.bits) + ".png"));

    // With both views shown the worker also notifies them after each recorded entry.
    w.send(command(Id::ViewErrorPlot));
    w.send(command(Id::ViewNetwork));
    EXPECT_TRUE(errorPlotWindow->isVisible());
    EXPECT_TRUE(networkViewWindow->isVisible());

    // A run that ends at its epoch limit, long enough to be watched.
    w.setText(Id::Tolerance, "0");
    w.setText(Id::ErrorMargin, "0");
    w.setText(Id::Epochs, "3000");
    w.send(command(Id::Train));
    EXPECT_TRUE(w.isEnabled(Id::Stop));
    EXPECT_FALSE(w.isEnabled(Id::Train));
    std::set<std::string> epochsDuringRun;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    qt.processEventsUntil([&] {
      if (w.isEnabled(Id::Stop) && !w.text(Id::EpochDisplay).empty()) epochsDuringRun.insert(w.text(Id::EpochDisplay));
      return (w.isEnabled(Id::Train) && !w.isEnabled(Id::Stop)) || std::chrono::steady_clock::now() > deadline;
    });
    ASSERT_TRUE(w.isEnabled(Id::Train)) << "the run did not end";
    EXPECT_GE(epochsDuringRun.size(), 2u);  // the figures changed while it ran
    EXPECT_FALSE(w.isEnabled(Id::Stop));
    EXPECT_EQ(w.toolbarIsChecked(Id::Stop), profile.toolbar);
    EXPECT_TRUE(w.isEnabled(Id::SaveWeights));
    EXPECT_EQ(trainingRun.epochCount, 3000u);
    EXPECT_EQ(w.text(Id::EpochDisplay), "3000");
    EXPECT_FALSE(w.text(Id::RmsErrorDisplay).empty());
    EXPECT_GT(errorHistory.count, 62u);  // compressed twice in 3000 epochs
    EXPECT_EQ(errorHistory.epochsPerEntry, 16u);

    // The status line says why the run ended; View > Report shows the network's report.
    EXPECT_EQ(w.text(Id::StatusText).rfind("Epoch limit reached after 3000 epochs in ", 0), 0u)
        << w.text(Id::StatusText);
    EXPECT_EQ(w.text(Id::StatusProgress), "1000");
    w.send(command(Id::ViewReport));
    ASSERT_NE(reportWindow(), nullptr);
    EXPECT_TRUE(reportWindow()->isVisible());
    const std::string report = reportWindow()->text(ReportId::Text);
    EXPECT_EQ(report.rfind("training set: 4 patterns\n", 0), 0u) << report;
    reportWindow()->send(command(ReportId::Copy));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), report);
    QDir().mkpath(CORVALO_SCREENSHOT_DIR);
    // Corvalo16's shots carry the profile in their names, beside Corvalo32's.
    const QString suffix = profile.bits == 16 ? "_16.png" : ".png";
    static_cast<QtWindow&>(w).widget()->grab().save(CORVALO_SCREENSHOT_DIR "/main_window_after_run" + suffix);
    static_cast<QtWindow*>(reportWindow())->widget()->grab().save(CORVALO_SCREENSHOT_DIR "/report_window" + suffix);
  }
}

// The end of a keep-best run with early stopping ran past the window's edge and was
// cut off in the middle of its last words.
TEST(ProgramQt, TheStatusLineShowsTheWholeEndOfAKeepBestRun) {
  QApplication app(argc, argv);
  {
    QtProgram program;
    ASSERT_TRUE(program.started);
    settings.patience = 200u;
    trainingRun.stopReason = StopReason::Patience;
    trainingRun.keptBest = 1;
    trainingRun.bestEpoch = 14800u;
    const std::string text = endText(15000, 750.0);
    trainingRun.keptBest = 0;
    mainWindow->setText(Id::StatusText, text);
    auto* label = qobject_cast<QLabel*>(static_cast<QtWindow&>(*mainWindow).controlWidget(Id::StatusText));
    ASSERT_NE(label, nullptr);
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << text;
  }
}

// A rejected entry shows one message box, whatever focus changes the box itself causes,
// and the field gets its value and the focus back.
TEST(ProgramQt, ARejectedEntryShowsOneMessageAndKeepsTheField) {
  QApplication app(argc, argv);
  {
    QtProgram program;
    ASSERT_TRUE(program.started);
    QtPlatform& qt = program.qt;
    Window& w = *mainWindow;
    int boxes = 0;
    std::string text;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++boxes;
        text = box->text().toStdString();
        box->accept();
      }
    });
    watcher.start();
    w.setFocus(Id::Momentum);
    w.setText(Id::Momentum, "5");
    w.setFocus(Id::Tolerance);  // leaving Momentum checks it
    qt.processEventsUntil([&] { return boxes > 0; });
    qt.processEventsUntil([start = std::chrono::steady_clock::now()] {
      return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(200);
    });
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, "Enter a value between 0.0 and 1.0");
    EXPECT_EQ(w.text(Id::Momentum), "0.0");
    EXPECT_EQ(w.focus(), Id::Momentum);
    watcher.stop();
  }
}

// The keys of a parameter dialog: Escape ends it putting back what it opened with, also
// a value already taken by leaving its edit; Enter ends it keeping the value typed.
TEST(ProgramQt, EscapeInAParameterDialogPutsBackEnterKeepsTheValue) {
  QApplication app(argc, argv);
  QtProgram program;
  ASSERT_TRUE(program.started);
  settings.patience = 30u;
  const auto play = [](std::function<void(QWidget*, QLineEdit*)> keys) {
    bool seen = false;
    whenModalOpens([&](QWidget* modal) {
      auto* edit = modal->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QApplication::setActiveWindow(modal);  // focus events need an active window
      EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
      edit->setFocus();
      edit->selectAll();
      keys(modal, edit);
      seen = true;
    });
    mainWindow->send(command(Id::EarlyStopping));
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog ended";
  };
  play([](QWidget* modal, QLineEdit* edit) {
    QTest::keyClicks(edit, "1x2");  // the x is refused
    EXPECT_EQ(edit->text(), "12");
    QTest::keyClick(edit, Qt::Key_Tab);  // taken
    EXPECT_EQ(settings.patience, 12u);
    QTest::keyClick(modal, Qt::Key_Escape);
  });
  EXPECT_EQ(settings.patience, 30u);
  play([](QWidget*, QLineEdit* edit) {
    QTest::keyClicks(edit, "7");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(settings.patience, 7u);
  settings.patience = 0u;
}

// The desktop program on files that once hung it or slipped a refused value into the
// run: a network file with [GAIN] 500 that names a FIFO as its training file. Open says
// so at once (the FIFO no longer blocks the open) and keeps the default rate.
// Open, then Open again and Cancel its dialog: nothing changes. Train runs the settings
// shown, and Save Network writes the data file names, beside the network file.
TEST(ProgramQt, ACancelledOpenKeepsTheNetworkToTrainAndSave) {
  const TempDir scratch;
  const std::string dir = scratch.dir().string();
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"})
    std::filesystem::copy_file(std::filesystem::path(CORVALO_EXAMPLES_DIR) / f, std::filesystem::path(dir) / f);
  const std::string net = dir + "/xor.net";
  QApplication app(argc, argv);
  {
    QtProgram program;
    ASSERT_TRUE(program.started);
    Window& w = *mainWindow;
    bool cancel = false;
    QTimer player;  // the user: picks the file or cancels, and answers No to questions
    player.setInterval(5);
    QObject::connect(&player, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        if (cancel) {
          static_cast<QDialog*>(dialog)->reject();
        } else {
          dialog->selectFile(QString::fromStdString(net));
          static_cast<QDialog*>(dialog)->accept();
        }
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->button(QMessageBox::No)->click();
      }
    });
    player.start();
    w.send(command(Id::OpenNetwork));
    ASSERT_EQ(w.title(), titled("xor.net"));
    w.setText(Id::Epochs, "20");
    cancel = true;
    w.send(command(Id::OpenNetwork));
    player.stop();
    EXPECT_EQ(w.title(), titled("xor.net"));
    EXPECT_EQ(settings.trainingFile, dir + "/xor.trn");
    EXPECT_EQ(settings.testFile, dir + "/xor.tst");
    EXPECT_EQ(w.text(Id::Epochs), "20");
    ASSERT_TRUE(w.isEnabled(Id::Train));

    w.send(command(Id::Train));
    program.qt.processEventsUntil([&] { return w.isEnabled(Id::Train) && !w.isEnabled(Id::Stop); });
    EXPECT_EQ(trainingRun.epochCount, 20u);
    EXPECT_EQ(w.send(command(Id::SaveNetwork)), 1);
    std::ifstream in(net, std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(saved.find("[EPOCHS] 20\t"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[TRAININGFILE] xor.trn\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[TESTFILE] xor.tst\r\n"), std::string::npos) << saved;
  }
}

TEST(ProgramQt, OpenRefusesAnOutOfRangeValueAndAFifoAtOnce) {
  const TempDir scratch;
  const std::string dir = scratch.dir().string();
  const std::string net = dir + "/bad.net";
  ASSERT_EQ(mkfifo((dir + "/pipe.trn").c_str(), 0600), 0);
  std::ofstream(net) << "[GAIN] 500\n[TRAININGFILE] pipe.trn\n";
  QApplication app(argc, argv);
  {
    QtProgram program;
    ASSERT_TRUE(program.started);
    Window& w = *mainWindow;
    std::vector<std::string> texts;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        dialog->selectFile(QString::fromStdString(net));
        static_cast<QDialog*>(dialog)->accept();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        texts.push_back(box->text().toStdString());
        box->accept();
      }
    });
    watcher.start();
    const auto start = std::chrono::steady_clock::now();
    w.send(command(Id::OpenNetwork));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    watcher.stop();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0],
              "Improper value in network file\nbad.net gives [GAIN] the value 500.\n"
              "The legal range is between 0.000001 and 100.0");
    EXPECT_EQ(texts[1], "Could not read file pipe.trn!");
    EXPECT_EQ(w.text(Id::LearningRate), "0.1");
    EXPECT_FALSE(w.isEnabled(Id::Train));
  }
}

}  // namespace
}  // namespace corvalo::test
