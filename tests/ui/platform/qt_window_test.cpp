// The Qt back end on the offscreen platform: the main window built from "NetProps",
// its geometry, the notification rules, the toolbar and menus, the blocking send from
// a worker thread, the back-buffer canvas, boxes, file dialogs and the progress dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "temp_dir.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/platform/qt/surface.h"
#include "ui/resources/ids.h"
#include "ui/resources/resources.h"
#include "when_modal_opens.h"

namespace corvalo::test {
namespace {

// QApplication takes argc by reference and keeps using argv, so both must live as long as the
// application does. That is why they stand at namespace scope and not inside app().
int argc = 1;
char name[] = "qt_window_test";
char* argv[] = {name, nullptr};
std::unique_ptr<QApplication> application;

// Makes the application on the first call and hands out the same one afterwards, since Qt allows
// one QApplication at a time. Each test needs it before it creates a widget or a QtPlatform;
// QtWindowTest calls it in SetUp, the style sheet test by itself.
QApplication& app() {
  if (!application) application = std::make_unique<QApplication>(argc, argv);
  return *application;
}

// The application goes before the process ends, so that its fonts are released.
class ApplicationEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { application.reset(); }
};
// The variable exists only to run the registration during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment, so it must not be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// A window procedure that keeps a copy of each message and answers 0. The function from proc()
// holds a pointer to this recorder, so the recorder must stay in place and outlive the window it
// is given to.
struct Recorder {
  std::vector<Message> messages;
  WindowProc proc() {
    return [this](Window&, const Message& m) -> intptr_t {
      messages.push_back(m);
      return 0;
    };
  }
  // Counts Command messages only. The tests look for a control's notification under its own code,
  // such as kEditChanged, and for a menu or toolbar command under code 0.
  int count(int id, int code) const {
    int n = 0;
    for (const Message& m : messages)
      if (m.type == MessageType::Command && m.id == id && m.code == code) ++n;
    return n;
  }
  int count(MessageType type) const {
    int n = 0;
    for (const Message& m : messages) n += m.type == type;
    return n;
  }
};

// Gives each test a fresh platform and a fresh main window whose messages go to rec. The window
// needs the platform and the platform needs the application, so SetUp builds them in that order
// and TearDown takes them down in reverse.
class QtWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    qt = std::make_unique<QtPlatform>();
    // The platform becomes the current one before the window is made; procedures that call
    // platform(), as the one in the modal dialog test does, get this object.
    setPlatform(qt.get());
    window = qt->createDialogWindow(netPropsTemplate(), rec.proc());
    // A borrowed view of the same window for the calls that only QtWindow has. It is valid until
    // TearDown resets window.
    w = static_cast<QtWindow*>(window.get());
    w->widget()->activateWindow();
    // Keyboard focus is only real in the active window. Without this the tests that move the focus
    // between edits could not count on the focus events they wait for.
    QApplication::setActiveWindow(w->widget());
    QApplication::processEvents();
    // Creating and activating the window may already have sent messages. Dropping them lets each
    // test count from zero.
    rec.messages.clear();
  }
  // The window goes while its platform still exists, and the global pointer is cleared before the
  // platform it points to is destroyed.
  void TearDown() override {
    window.reset();
    setPlatform(nullptr);
    qt.reset();
  }
  // Turns a template rectangle in dialog units into pixels with the window's own metrics, so that
  // the expected values hold for whatever font the machine running the tests has.
  QRect unitRect(int x, int y, int width, int height) const { return w->metrics().rect(x, y, width, height); }

  std::unique_ptr<QtPlatform> qt;
  Recorder rec;
  std::unique_ptr<Window> window;
  QtWindow* w = nullptr;
};

TEST_F(QtWindowTest, ControlsSitAtTheirDialogUnitRectangles) {
  const DialogMetrics& m = w->metrics();
  EXPECT_GE(m.baseX, 5);
  EXPECT_GE(m.baseY, 11);
  EXPECT_EQ(w->clientSurface()->size(), unitRect(0, 0, 349, 249).size());
  struct Case {
    int id, x, y, width, height;
  };
  // Each row is a control's id and its rectangle in dialog units as the template has it. Positions
  // count from the client surface, which is also the parent checked below, so the menu bar does
  // not shift them.
  const Case cases[] = {
      {Id::Online, 12, 32, 94, 10},
      {Id::LearningRate, 191, 30, 45, 11},
      {Id::Hidden1 + 4, 306, 112, 30, 11},
      {Id::Randomize, 12, 152, 62, 12},
      {Id::TrainingFileDisplay, 82, 183, 85, 10},
      {Id::SaveWeights, 178, 196, 56, 14},
      {Id::Train, 248, 213, 28, 13},
      {Id::Test, 314, 213, 28, 13},
  };
  for (const Case& c : cases) {
    QWidget* widget = w->controlWidget(c.id);
    ASSERT_NE(widget, nullptr) << c.id;
    EXPECT_EQ(widget->geometry(), unitRect(c.x, c.y, c.width, c.height)) << c.id;
    EXPECT_EQ(widget->parentWidget(), w->clientSurface()) << c.id;
  }
  // Training Data at 11,181 65x13 in pixels, derived independently.
  EXPECT_EQ(w->controlWidget(Id::TrainingData)->x(), 11 * m.baseX / 4);
  // The height is the difference of two rounded edges, not a rounded height. With baseY 11 the
  // bottom is 194 * 11 / 8 = 266 and the top 181 * 11 / 8 = 248, which gives 18, while 13 * 11 / 8
  // alone would give 17. Rounding edges keeps neighbouring controls flush.
  EXPECT_EQ(w->controlWidget(Id::TrainingData)->height(), 194 * m.baseY / 8 - 181 * m.baseY / 8);
  // The toolbar fills the free top strip.
  ASSERT_NE(w->toolbar(), nullptr);
  EXPECT_EQ(w->toolbar()->geometry().top(), 0);
  EXPECT_EQ(w->toolbar()->height(), unitRect(0, 0, 1, 16).height());
  EXPECT_EQ(w->toolbar()->width(), w->clientSurface()->width());
}

// The main window has its template's size and no other: shrunk it would hide controls,
// grown (maximised) it would show a void around them.
TEST_F(QtWindowTest, TheMainWindowKeepsItsTemplatesSize) {
  const QSize templateSize = unitRect(0, 0, netPropsTemplate().w, netPropsTemplate().h).size();
  w->widget()->show();
  // One request is too small and one is meant to be too large. At the least base width of 5 the
  // 349 units already take 436 pixels, so 120 would cut controls off.
  for (const QSize asked : {QSize(120, 80), QSize(900, 700)}) {
    w->widget()->resize(asked);
    QApplication::processEvents();
    EXPECT_EQ(w->clientSurface()->size(), templateSize);
  }
  // Equal limits are what make the size fixed: Qt clamps each resize to them, and the window
  // offers no size in between.
  EXPECT_EQ(w->widget()->minimumSize(), w->widget()->maximumSize());
  EXPECT_TRUE(w->clientSurface()->rect().contains(w->controlWidget(Id::Test)->geometry()));
  // Nothing below the client area: the window ends where the status line does.
  EXPECT_EQ(w->clientSurface()->geometry().bottom(), w->widget()->rect().bottom());
}

// Nothing has been set by the program yet, so these values come from the template alone. The text
// keeps its "&" mnemonic mark, and a dialog window is visible from the start, unlike the plain
// windows made with createWindow.
TEST_F(QtWindowTest, InitialStatesFollowTheTemplate) {
  EXPECT_FALSE(w->isEnabled(Id::SaveWeights));
  EXPECT_FALSE(w->isEnabled(Id::Train));
  EXPECT_FALSE(w->isEnabled(Id::Hidden1 + 1));
  EXPECT_TRUE(w->isEnabled(Id::Hidden1));
  EXPECT_EQ(w->text(Id::Randomize), "&Randomize");
  EXPECT_TRUE(qobject_cast<QPushButton*>(w->controlWidget(Id::Train))->isDefault());
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->client(), (Rect{0, 0, w->clientSurface()->width(), w->clientSurface()->height()}));
}

// Writing to an edit sends kEditChanged on each call, even when the text stays the same.
// QLineEdit's own textChanged signal is silent in that case, so it would not be enough to carry
// this rule. Ticking a button from the program sends nothing.
TEST_F(QtWindowTest, ProgramWritesNotifyEditsButNeverClicks) {
  w->setText(Id::LearningRate, "0.1");
  w->setText(Id::LearningRate, "0.1");  // the same text again still counts
  EXPECT_EQ(rec.count(Id::LearningRate, kEditChanged), 2);
  EXPECT_EQ(w->text(Id::LearningRate), "0.1");
  w->setChecked(Id::Online, true);
  w->setChecked(Id::Batch, true);
  w->setChecked(Id::UseDbd, true);
  // This counts the commands of all controls: the two writes to the learning rate are there, and
  // the three ticks added none.
  EXPECT_EQ(rec.count(MessageType::Command), 2);
  EXPECT_TRUE(w->isChecked(Id::Online)) << "a programmatic tick leaves the others alone";
  EXPECT_TRUE(w->isChecked(Id::Batch));
  w->setText(Id::EpochDisplay, "12");
  EXPECT_EQ(w->text(Id::EpochDisplay), "12");
  EXPECT_EQ(rec.count(MessageType::Command), 2);
}

// The counterpart of the test above: with a real click the radio group does clear its other
// members, and the procedure hears of it. The first two ticks are set by the program so that there
// is something to clear and something to leave alone.
TEST_F(QtWindowTest, UserClicksTickTheGroupAndNotify) {
  w->setChecked(Id::Online, true);
  w->setChecked(Id::RandomizePatterns, true);
  auto* rprop = qobject_cast<QAbstractButton*>(w->controlWidget(Id::Rprop));
  // The click goes near the left edge because a radio button or check box reacts on its mark and
  // label only, not over the whole width of the control. The middle of a wide one may miss.
  QTest::mouseClick(rprop, Qt::LeftButton, {}, QPoint(5, rprop->height() / 2));
  EXPECT_TRUE(w->isChecked(Id::Rprop));
  EXPECT_FALSE(w->isChecked(Id::Online));
  EXPECT_TRUE(w->isChecked(Id::RandomizePatterns)) << "check boxes are not in the radio group";
  EXPECT_EQ(rec.count(Id::Rprop, kButtonClicked), 1);
  // Clicking the ticked one keeps it ticked.
  QTest::mouseClick(rprop, Qt::LeftButton, {}, QPoint(5, rprop->height() / 2));
  EXPECT_TRUE(w->isChecked(Id::Rprop));
  // The notification follows the click and not a change of state, so the second click on a ticked
  // button counts as well.
  EXPECT_EQ(rec.count(Id::Rprop, kButtonClicked), 2);

  auto* box = qobject_cast<QAbstractButton*>(w->controlWidget(Id::CrossValidate));
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  EXPECT_TRUE(w->isChecked(Id::CrossValidate));
  EXPECT_EQ(rec.count(Id::CrossValidate, kButtonClicked), 1);

  // A disabled button cannot be clicked.
  QTest::mouseClick(w->controlWidget(Id::Train), Qt::LeftButton);
  EXPECT_EQ(rec.count(Id::Train, kButtonClicked), 0);
}

// Each move of the focus away from an edit must send exactly one kEditLostFocus for the edit that
// was left. Setting the focus to kNoId takes it from all controls, which counts as leaving too.
TEST_F(QtWindowTest, FocusLeavingAnEditNotifiesIt) {
  w->setFocus(Id::LearningRate);
  EXPECT_EQ(w->focus(), Id::LearningRate);
  w->setFocus(Id::Momentum);
  EXPECT_EQ(rec.count(Id::LearningRate, kEditLostFocus), 1);
  w->setFocus(kNoId);
  EXPECT_EQ(rec.count(Id::Momentum, kEditLostFocus), 1);
  EXPECT_EQ(w->focus(), kNoId);
  // A user click on a push button takes the focus from the edit first.
  w->setFocus(Id::Epochs);
  QTest::mouseClick(w->controlWidget(Id::Randomize), Qt::LeftButton);
  EXPECT_EQ(rec.count(Id::Epochs, kEditLostFocus), 1);
  EXPECT_EQ(rec.count(Id::Randomize, kButtonClicked), 1);
  // The learning rate lost the focus once, at the start. Later moves between other controls must
  // not report it again.
  EXPECT_EQ(rec.count(Id::LearningRate, kEditLostFocus), 1) << "no repeats";
}

// The panel's edits refuse keystrokes and pastes after which the text could not become
// a number; the program may still write any text.
TEST_F(QtWindowTest, NumberEditsTakeOnlyWhatCanFormANumber) {
  auto* edit = qobject_cast<QLineEdit*>(w->controlWidget(Id::LearningRate));
  ASSERT_NE(edit, nullptr);
  w->widget()->show();
  edit->setFocus();
  edit->clear();
  // The x and the comma are refused on the spot. A lone "-" and "-1.5e" are let through because
  // they can still grow into a number, but the last e is refused since the exponent is already
  // there. What remains is "-1.5e-3".
  QTest::keyClicks(edit, "-1x.5e,-3e");
  EXPECT_EQ(edit->text(), "-1.5e-3");
  edit->clear();
  edit->insert("abc");  // as a paste
  EXPECT_EQ(edit->text(), "");
  // The program's own write goes past the check on input, so a caller that reads the field cannot
  // rely on its text being a number.
  w->setText(Id::LearningRate, "abc");
  EXPECT_EQ(w->text(Id::LearningRate), "abc");
}

// A dark style sheet that gives all text one colour: disabled labels and buttons are
// still dimmed. A sheet that says how disabled controls look is left as it is.
TEST(QtStyleSheet, ASheetWithoutDisabledRulesStillDimsDisabledControls) {
  // This is a plain TEST and not a QtWindowTest because the style sheet has to be set before the
  // platform is constructed: the constructor is what looks at the sheet and adds to it.
  app();
  // Finds the grey value of the brightest pixel in a control's picture. With light text on a dark
  // ground that is the text's own colour, and pixels blended at the edges of letters do not lower
  // it.
  const auto brightest = [](QWidget* control) {
    const QImage image = control->grab().toImage();
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) most = std::max(most, qGray(image.pixel(x, y)));
    return most;
  };
  const QString sheet = "QWidget { background-color: #2b2b2b; color: #dddddd; }";
  qApp->setStyleSheet(sheet);
  {
    QtPlatform qt;
    setPlatform(&qt);
    Recorder rec;
    auto window = qt.createDialogWindow(netPropsTemplate(), rec.proc());
    auto* w = static_cast<QtWindow*>(window.get());
    QApplication::processEvents();
    const int enabled = brightest(w->controlWidget(Id::Hidden1Label));
    const int disabled = brightest(w->controlWidget(Id::Hidden1Label + 1));
    // The sheet's text colour has the grey value 0xdd, 221, and its ground 0x2b, 43. An enabled
    // label must reach 208; at 221 a disabled one must stay below 161, yet above 83 so that it
    // stands out from the ground.
    EXPECT_GE(enabled, 0xd0);
    EXPECT_LT(disabled, enabled - 60);
    EXPECT_GT(disabled, 0x2b + 40) << "still readable";
    EXPECT_LT(brightest(w->controlWidget(Id::SaveWeights)), brightest(w->controlWidget(Id::Randomize)) - 60);
    // A sheet with a rule of its own for them is left as it is.
    const QString own = sheet + " QLabel:disabled { color: #505050; }";
    qApp->setStyleSheet(own);
    // Constructing another platform makes it look at the sheet afresh. The sheet now has a
    // :disabled rule, so the text must come back exactly as it was set, with nothing appended.
    QtPlatform again;
    EXPECT_EQ(qApp->styleSheet(), own);
    // -stylesheet names a file: its rules are taken, with the dimming.
    const std::string path = std::filesystem::temp_directory_path() / "corvalo-dark.qss";
    { std::ofstream(path) << sheet.toStdString(); }
    qApp->setStyleSheet(QString::fromStdString("file://" + path));
    QtPlatform fromFile;
    EXPECT_TRUE(qApp->styleSheet().startsWith(sheet)) << qApp->styleSheet().toStdString();
    EXPECT_TRUE(qApp->styleSheet().contains("*:disabled"));
    std::filesystem::remove(path);
    // The style sheet belongs to the application that all tests share. Left in place it would
    // colour the windows of the tests that run after this one.
    qApp->setStyleSheet(QString());
    setPlatform(nullptr);
  }
}

TEST_F(QtWindowTest, ToolbarTooltipsStatesAndCheckGroup) {
  const std::pair<int, const char*> tips[] = {
      {Id::NewNetwork, "New Network"},
      {Id::ViewErrorPlot, "View Training Error"},
      {Id::Train, "Train Network"},
      {Id::Stop, "Stop Training Network"},
      {Id::Help, "Help"},
  };
  for (auto [command, tip] : tips) {
    QAction* a = w->toolbarAction(command);
    ASSERT_NE(a, nullptr) << command;
    EXPECT_EQ(a->toolTip().toStdString(), tip);
    EXPECT_FALSE(a->icon().isNull()) << command;
  }
  EXPECT_FALSE(w->toolbarIsEnabled(Id::Train));
  EXPECT_TRUE(w->toolbarIsEnabled(Id::OpenNetwork));
  w->toolbarEnable(Id::Train, true);
  // Stop is checked first so that checking Train has a mark to move. On the toolbar the program's
  // check does clear the other button of the group, unlike setChecked on the panel's radio
  // buttons, which leaves the others ticked.
  w->toolbarCheck(Id::Stop, true);
  w->toolbarCheck(Id::Train, true);
  EXPECT_TRUE(w->toolbarIsChecked(Id::Train));
  EXPECT_FALSE(w->toolbarIsChecked(Id::Stop));
  // The window's answer and the Qt action must agree; the mark the user sees is the action's.
  EXPECT_FALSE(w->toolbarAction(Id::Stop)->isChecked());

  // The user presses Train: it stays pressed and sends its command.
  auto* button = qobject_cast<QToolButton*>(w->toolbar()->widgetForAction(w->toolbarAction(Id::Train)));
  ASSERT_NE(button, nullptr);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(w->toolbarAction(Id::Train)->isChecked());
  // The count of one also shows that toolbarCheck above sent no command: only the press did.
  EXPECT_EQ(rec.count(Id::Train, 0), 1);
  QTest::mouseClick(qobject_cast<QToolButton*>(w->toolbar()->widgetForAction(w->toolbarAction(Id::OpenNetwork))),
                    Qt::LeftButton);
  EXPECT_EQ(rec.count(Id::OpenNetwork, 0), 1);
}

TEST_F(QtWindowTest, MenuCommandsAndCheckMarks) {
  // The menu bar is looked up in the whole window, not in the client surface, because it lies
  // above that surface.
  QMenuBar* bar = w->widget()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  QStringList titles;
  for (QAction* a : bar->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Advanced", "&Help", "&Training"}));
  w->menuAction(Id::About)->trigger();
  EXPECT_EQ(rec.count(Id::About, 0), 1);
  // The Training menu's items are enabled with their buttons and send their commands.
  QAction* train = w->menuAction(Id::Train);
  ASSERT_NE(train, nullptr);
  EXPECT_FALSE(train->isEnabled());
  EXPECT_FALSE(w->isMenuItemEnabled(Id::Train));
  train->trigger();
  EXPECT_EQ(rec.count(Id::Train, 0), 0);
  // Enabling the button is enough: the menu item with the same id follows. The two calls to
  // trigger() show both sides, since Qt ignores a trigger on a disabled action.
  w->enable(Id::Train, true);
  EXPECT_TRUE(train->isEnabled());
  train->trigger();
  EXPECT_EQ(rec.count(Id::Train, 0), 1);
  EXPECT_EQ(train->shortcut(), QKeySequence("F5"));
  EXPECT_EQ(w->menuAction(Id::Stop)->shortcut(), QKeySequence("Esc"));
  // A disabled item delivers nothing.
  EXPECT_TRUE(w->isMenuItemEnabled(Id::ExportOnnx));
  w->enableMenuItem(Id::ExportOnnx, false);
  EXPECT_FALSE(w->isMenuItemEnabled(Id::ExportOnnx));
  w->menuAction(Id::ExportOnnx)->trigger();
  EXPECT_EQ(rec.count(Id::ExportOnnx, 0), 0);
  w->enableMenuItem(Id::ExportOnnx, true);
  w->menuAction(Id::ExportOnnx)->trigger();
  EXPECT_EQ(rec.count(Id::ExportOnnx, 0), 1);

  // This second window has a menu with check marks. Item 9103 is checked without a call from the
  // program, so its mark comes with the menu's description.
  WindowSpec spec{"ORVNetworkView", "Network View", 0, 0, 300, 200, netMenu()};
  Recorder r;
  auto view = qt->createWindow(spec, r.proc());
  auto* v = static_cast<QtWindow*>(view.get());
  EXPECT_TRUE(v->isMenuItemChecked(9103));
  EXPECT_TRUE(v->menuAction(9103)->isChecked());
  // Choosing an item does not move the mark; the program does.
  v->menuAction(9104)->trigger();
  // A checkable Qt action flips its mark when triggered, so by itself 9104 would gain one and 9103
  // would lose its own. The window has to put both back, and only send the command.
  v->menuAction(9103)->trigger();
  EXPECT_TRUE(v->menuAction(9103)->isChecked());
  EXPECT_FALSE(v->menuAction(9104)->isChecked());
  EXPECT_EQ(r.count(9104, 0), 1);
  // The program moves the mark in two steps, clearing the old item and then setting the new one,
  // and after each the window's answer or the action must show it.
  v->checkMenuItem(9103, false);
  v->checkMenuItem(9104, true);
  EXPECT_FALSE(v->isMenuItemChecked(9103));
  EXPECT_TRUE(v->menuAction(9104)->isChecked());
  EXPECT_FALSE(v->isVisible()) << "plain windows start hidden";
}

TEST_F(QtWindowTest, TheCloseBoxOnlyAsks) {
  // close() returns false because the window refuses Qt's close event and sends Close to the
  // procedure instead. The recorder does nothing with it, so the window stays until destroy() is
  // called.
  EXPECT_FALSE(w->widget()->close());
  EXPECT_EQ(rec.count(MessageType::Close), 1);
  EXPECT_TRUE(w->isVisible()) << "the procedure decides";
  w->destroy();
  EXPECT_EQ(rec.count(MessageType::Destroy), 1);
  // After destroy() the window is gone from the screen, but the object can still be asked; it
  // lives until its unique_ptr is reset.
  EXPECT_FALSE(w->isVisible());
}

// The ProgressDialog interface gives no access to its Qt dialog, so this searches the top-level
// widgets for it. A dialog that exists but is still hidden counts as none.
QProgressDialog* visibleProgressDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  return nullptr;
}

TEST_F(QtWindowTest, ProgressDialogComesAfterHalfASecondBlocksTheOthersAndCancels) {
  std::unique_ptr<ProgressDialog> progress = qt->createProgressDialog(window.get(), "Loading big.trn");
  EXPECT_TRUE(progress->update("Counting patterns: 1", 0));
  EXPECT_EQ(visibleProgressDialog(), nullptr) << "a short task shows nothing";
  // The sleep is longer than the half second of grace and runs no event loop, so it is the next
  // update() that brings the dialog up.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(progress->update("Counting patterns: 2", 10));
  QProgressDialog* dialog = visibleProgressDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Loading big.trn");
  EXPECT_EQ(dialog->labelText(), "Loading big.trn\nCounting patterns: 2");
  EXPECT_EQ(dialog->value(), 10);
  EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal) << "no command can start meanwhile";
  EXPECT_EQ(dialog->parentWidget(), w->widget());
  auto* cancel = dialog->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The answer of update() is the only way the task learns of the cancel: true means go on, false
  // means stop. A task must therefore look at it after each call.
  EXPECT_FALSE(progress->update("Counting patterns: 3", 20));
  // Destroying the object takes the dialog away, so a task that ends early for whatever reason
  // does not leave the other windows blocked.
  progress.reset();
  EXPECT_EQ(visibleProgressDialog(), nullptr);
}

// A send from another thread waits until the UI thread has run the procedure, then returns its
// answer. With id 2 the procedure gives 40 + 2 = 42, and handledOn records which thread ran it.
TEST_F(QtWindowTest, BlockingSendFromAWorkerThread) {
  std::thread::id handledOn;
  auto plot = qt->createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 0, 0, 200, 100, {}},
                               [&](Window&, const Message& m) -> intptr_t {
                                 if (m.type != MessageType::User) return 0;
                                 handledOn = std::this_thread::get_id();
                                 return 40 + m.id;
                               });
  std::atomic<bool> finished{false};
  intptr_t answer = 0;
  std::string shown;
  std::thread worker([&] {
    answer = plot->send(Message{MessageType::User, 2});
    window->setText(Id::EpochDisplay, "7");  // a field written from the worker
    shown = window->text(Id::EpochDisplay);
    finished = true;
  });
  // The UI thread must handle events until the worker is done, and only then join. Joining first
  // would hang: the worker would wait for the UI thread to answer and the UI thread for the worker
  // to end.
  qt->processEventsUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
  EXPECT_EQ(shown, "7");
  // From the UI thread the send is a direct call.
  EXPECT_EQ(plot->send(Message{MessageType::User, 3}), 43);
}

// The rectangle is drawn during a paint and the line and text outside one, on the message User1.
// Both must end up in the same back buffer, and the second kind must show without causing another
// Paint.
TEST_F(QtWindowTest, CanvasDrawsIntoTheBackBufferInsideAndOutsidePaint) {
  int paints = 0;
  auto view = qt->createWindow(WindowSpec{"ORVNetworkView", "Network View", 0, 0, 200, 120, {}},
                               [&](Window& self, const Message& m) -> intptr_t {
                                 Canvas& c = self.canvas();
                                 if (m.type == MessageType::Paint) {
                                   ++paints;
                                   c.setBrush(Color{255, 255, 0});
                                   c.rectangle({10, 10, 30, 30});
                                 }
                                 if (m.type == MessageType::User1) {
                                   c.setPen(Color{255, 0, 0});
                                   c.moveTo({50, 60});
                                   c.lineTo({150, 60});
                                   c.setFont(Font{"Arial", 14, 900});
                                   c.setTextAlign(HAlign::Left, VAlign::Bottom);
                                   c.drawText({170, 100}, "Error");
                                 }
                                 return 0;
                               });
  auto* v = static_cast<QtWindow*>(view.get());
  v->show();
  QApplication::processEvents();
  // At least one, not exactly one: Qt may paint a window more than once while it is being shown.
  EXPECT_GE(paints, 1);
  v->repaint();
  // repaint() has delivered its Paint by the time it returns, so the count can be taken here. From
  // this point on it may not grow.
  const int afterRepaint = paints;
  v->send(Message{MessageType::User1});
  QApplication::processEvents();
  EXPECT_EQ(paints, afterRepaint) << "drawing outside a paint must not ask for one";
  const QImage image = v->clientSurface()->grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(20, 20), QColor(255, 255, 0));
  EXPECT_EQ(image.pixelColor(10, 20), QColor(Qt::black)) << "outline with the default pen";
  EXPECT_EQ(image.pixelColor(29, 20), QColor(Qt::black)) << "right edge at right - 1";
  EXPECT_EQ(image.pixelColor(30, 20), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(100, 60), QColor(255, 0, 0));
  // Text written upwards, bottom-aligned, stands in a tall, narrow cell above its
  // reference point with the tops of the letters to the left.
  auto darkIn = [&](int x0, int x1, int y0, int y1) {
    int dark = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) dark += image.pixelColor(x, y).lightness() < 100;
    return dark;
  };
  // The reference point is (170, 100). The letters must lie to its left and above it, so the
  // strips to the right of x = 170 and below y = 100 have to stay empty.
  EXPECT_GT(darkIn(150, 170, 50, 100), 20);
  EXPECT_EQ(darkIn(171, 200, 40, 120), 0);
  EXPECT_EQ(darkIn(150, 170, 101, 120), 0);
}

TEST_F(QtWindowTest, MessageBoxesAnswerWithTheButtonPressed) {
  QWidget* owner = w->widget();
  // The handler is set before messageBox() is called, because that call returns only when the box
  // is closed. The handler runs while the box is open, checks it and presses the button that ends
  // the wait.
  whenModalOpens([owner](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Corvalo32");
    EXPECT_EQ(box->text(), "Network not saved\nSave current changes in (untitled)?");
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    EXPECT_EQ(box->parentWidget(), owner) << "owned by the window";
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(qt->messageBox(w, "Network not saved\nSave current changes in (untitled)?", "Corvalo32",
                           MessageIcon::Question, MessageButtons::YesNoCancel),
            Answer::No);
  whenModalOpens([](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(qt->messageBox(w, "Enter a value between 1 and 2", "Error", MessageIcon::Error, MessageButtons::Ok),
            Answer::Ok);
}

TEST_F(QtWindowTest, FileDialogHonoursTitleFiltersAndDefaultExtension) {
  static constexpr FileDialogSpec::Filter kFilters[] = {{"Weights Files (*.wts)", "*.wts"}, {"All Files (*.*)", "*.*"}};
  const TempDir scratch;
  const std::string dir = scratch.dir().string();
  FileDialogSpec spec{kFilters, "wts"};
  spec.title = "Select Weights File";
  spec.overwritePrompt = true;
  // The initial name also sets the folder: the handler chooses just "trained", and the result is
  // dir + "/trained.wts", with the folder from here and the extension from the spec.
  spec.initialName = dir + "/old.wts";
  whenModalOpens([](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Select Weights File");
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Weights Files (*.wts)", "All Files (*.*)"}));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), "wts");
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    dialog->selectFile("trained");
    // QFileDialog makes accept() protected, while it is public in QDialog. The call through the
    // base class still reaches the file dialog's own version, since accept() is virtual.
    static_cast<QDialog*>(dialog)->accept();  // as the Save button does
  });
  EXPECT_EQ(qt->saveFileDialog(w, spec), dir + "/trained.wts");

  whenModalOpens([](QWidget* modal) { qobject_cast<QFileDialog*>(modal)->reject(); });
  spec.fileMustExist = true;
  // A dialog that was cancelled gives no value at all, so callers can tell it from a chosen path
  // without looking at the text.
  EXPECT_EQ(qt->openFileDialog(w, spec), std::nullopt);
}

TEST_F(QtWindowTest, ASaveDialogAddsTheExtensionOfTheKindChosen) {
  static constexpr FileDialogSpec::Filter kFilters[] = {
      {"Text Files (*.txt)", "*.txt"}, {"CSV Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};
  const TempDir scratch;
  const std::string dir = scratch.dir().string();
  FileDialogSpec spec{kFilters, "txt"};
  spec.initialName = dir + "/report.txt";
  // Each pair is the index of a filter and the file expected for the typed name "table". Filter 1
  // gives .csv. Filter 2 is "*.*" and names no extension, so the default "txt" is used; filter 0
  // gives .txt by its own pattern.
  const std::pair<int, const char*> cases[] = {{1, "/table.csv"}, {2, "/table.txt"}, {0, "/table.txt"}};
  for (auto [filter, expected] : cases) {
    whenModalOpens([filter](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->selectNameFilter(dialog->nameFilters()[filter]);
      // selectNameFilter() changes the choice without sending this signal, so the test sends it
      // itself. Code that listens for it would otherwise not learn of the new kind.
      emit dialog->filterSelected(dialog->nameFilters()[filter]);  // as a choice in the list does
      // The name is typed into the file name field, which has the focus once the dialog
      // is active: selectFile leaves a field with the focus as it is, so that the name
      // taken depended on how soon the dialog was activated.
      QApplication::setActiveWindow(dialog);
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setFocus();
      name->setText("table");
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(qt->saveFileDialog(w, spec), dir + expected) << filter;
  }
}

// A combo box and a table: the program's choices stay silent, the keys of the user
// notify; a label's mnemonic leads to the field after it.
TEST_F(QtWindowTest, ListsNotifyTheUsersChoiceOnly) {
  static constexpr ControlTemplate kLists[] = {
      {5, ControlKind::Label, "&Role:", 5, 5, 30, 9},
      {20, ControlKind::ComboBox, "", 40, 5, 60, 13},
      {30, ControlKind::Table, "", 5, 25, 150, 60},
  };
  static constexpr DialogTemplate kListDialog{"Lists", "Lists", 0, 0, 160, 100, "MS Sans Serif", 8, kLists, {}, {}};
  Recorder r;
  auto lists = qt->createDialogWindow(kListDialog, r.proc(), w);
  auto* d = static_cast<QtWindow*>(lists.get());
  d->setItems(20, {"Input", "Target", "Ignored"});
  // For a table the items are the column headings, and a line break inside one makes a heading of
  // two lines. The cells come separately through setRows, one list for each row.
  d->setItems(30, {"x\nInput", "y\nInput", "label\nTarget"});
  d->setRows(30, {{"1", "2", "a"}, {"3", "4", "b"}});
  // In a combo box the selection is the index of the entry, in a table the index of the column.
  // Both count from 0, so here "Target" and the column "label" are chosen.
  d->setSelection(20, 1);
  d->setSelection(30, 2);
  EXPECT_EQ(d->selection(20), 1);
  EXPECT_EQ(d->text(20), "Target");
  EXPECT_EQ(d->selection(30), 2);
  auto* table = qobject_cast<QTableWidget*>(d->controlWidget(30));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->item(1, 2)->text(), "b");
  EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "x\nInput");
  EXPECT_EQ(qobject_cast<QLabel*>(d->controlWidget(5))->buddy(), d->controlWidget(20));
  d->show();
  QApplication::processEvents();
  // Everything up to here was done by the program or by showing the window. From now on the counts
  // belong to the keys pressed below.
  r.messages.clear();

  auto* combo = d->controlWidget(20);
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(d->selection(20), 2);
  EXPECT_EQ(r.count(20, kSelectionChanged), 1);
  table->setFocus();
  QTest::keyClick(table, Qt::Key_Left);
  EXPECT_EQ(d->selection(30), 1);
  EXPECT_EQ(r.count(30, kSelectionChanged), 1);
  QTest::keyClick(table, Qt::Key_Down);  // another row of the same column
  // Only the column is the table's selection, so moving to another row changes the current cell
  // but sends nothing.
  EXPECT_EQ(r.count(30, kSelectionChanged), 1);
  // The program's changes of items and choice stay silent.
  d->setItems(30, {"x\nIgnored", "y\nInput", "label\nTarget"});
  d->setSelection(30, 0);
  d->setSelection(20, 0);
  EXPECT_EQ(d->selection(30), 0);
  // Two in all: one from the Down key in the combo box and one from the Left key in the table. The
  // three calls just above added none.
  EXPECT_EQ(r.count(30, kSelectionChanged) + r.count(20, kSelectionChanged), 2);
}

TEST_F(QtWindowTest, ModalDialogEndsWithTheResultGiven) {
  static constexpr ControlTemplate kControls[] = {
      {10, ControlKind::Edit, "", 125, 23, 51, 14},
      {1, ControlKind::DefaultPushButton, "OK", 12, 96, 50, 14},
  };
  static constexpr DialogTemplate kDialog{"ADVTEST", "Advanced Test", 102, 85, 194, 119, "MS Sans Serif",
                                          8,         kControls,       {},  {}};
  int closes = 0;
  // runModal() returns the number the procedure passes to endDialog(): 3 for the OK button and 0
  // for Close. The text set on Create must be in the edit by the time the dialog opens, which the
  // first handler checks.
  auto proc = [&](Window& d, const Message& m) -> intptr_t {
    if (m.type == MessageType::Create) d.setText(10, "0.06");
    if (m.type == MessageType::Command && m.id == 1) platform().endDialog(d, 3);
    if (m.type == MessageType::Close) {
      ++closes;
      platform().endDialog(d, 0);
    }
    return 0;
  };
  whenModalOpens([](QWidget* modal) {
    auto* ok = modal->findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(modal->findChild<QLineEdit*>()->text(), "0.06");
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  EXPECT_EQ(qt->runModal(kDialog, w, proc), 3);
  whenModalOpens([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(qt->runModal(kDialog, w, proc), 0);
  // One Close for two dialogs: Escape arrives as Close, while ending the first dialog with OK did
  // not send one.
  EXPECT_EQ(closes, 1) << "Escape is the close box";
}

TEST_F(QtWindowTest, HelpOpensAtAKeywordAndQuitCloses) {
  qt->help(w, HelpCommand::Contents);
  ASSERT_NE(qt->helpBrowser(), nullptr);
  EXPECT_TRUE(qt->helpBrowser()->isVisible());
  EXPECT_FALSE(qt->helpBrowser()->toPlainText().isEmpty());
  qt->help(w, HelpCommand::Keyword, "RPROP");
  EXPECT_TRUE(qt->helpBrowser()->isVisible());
  qt->help(w, HelpCommand::Quit);
  // Quit hides the viewer but keeps it, so helpBrowser() still returns a widget that can be asked.
  EXPECT_FALSE(qt->helpBrowser()->isVisible());
}

// The viewer shows the page its owner gave, and says so when it was given none.
TEST_F(QtWindowTest, HelpShowsThePageItWasGiven) {
  qt->help(w, HelpCommand::Contents);
  EXPECT_TRUE(qt->helpBrowser()->toPlainText().contains("not available"));
  // The page is given to the platform's constructor, and each platform has a viewer of its own.
  // The fixture's platform was made without a page, which is why it shows the notice instead.
  QtPlatform given("<html><body><h1><a name=\"contents\">Given</a></h1><p>Its own page.</p></body></html>");
  given.help(w, HelpCommand::Contents);
  ASSERT_NE(given.helpBrowser(), nullptr);
  EXPECT_TRUE(given.helpBrowser()->toPlainText().contains("Its own page."));
  EXPECT_FALSE(given.helpBrowser()->toPlainText().contains("not available"));
}

TEST_F(QtWindowTest, ScreenshotOfTheMainWindow) {
  const char* texts[][2] = {{"108", "0.1"},   {"109", "0.0"},  {"107", "0.01"}, {"111", "100000"},
                            {"146", "0.1"},   {"147", "1.0"},  {"122", "1"},    {"124", "5"},
                            {"115", "-10.0"}, {"116", "10.0"}, {"119", "20"},   {"140", "80"}};
  // The first text of each pair is a control id, turned into a number here, and the second is what
  // the field is to show in the picture.
  for (auto& t : texts) w->setText(std::atoi(t[0]), t[1]);
  w->setText(Id::Inputs, "1");
  w->setText(Id::Outputs, "1");
  w->setText(Id::TrainingFileDisplay, "xor.trn");
  w->setText(Id::TrainingPatterns, "4 patterns");
  w->setChecked(Id::Online, true);
  w->setChecked(Id::PreventSaturation, true);
  w->setTitle("Corvalo32 - (untitled)");
  QApplication::processEvents();
  const QImage shot = w->widget()->grab().toImage();
  // At a scale of 1 the picture has exactly the widget's size; at a scale of 2 it would have twice
  // as many pixels each way.
  EXPECT_EQ(shot.size(), w->widget()->size());
  // Where no control is (between the frames) the panel has the desktop's window colour;
  // in the classic look it is grey, in the classic style, and back again after it.
  const QString desktopStyle = QApplication::style()->name();
  // Reads one pixel at the dialog unit (111, 60). Pending events are handled first so that a
  // change of style or palette has reached the widgets before the picture is taken.
  const auto between = [&] {
    QApplication::processEvents();
    return w->clientSurface()->grab().toImage().pixelColor(unitRect(111, 60, 1, 1).topLeft());
  };
  EXPECT_EQ(between(), QApplication::palette().color(QPalette::Window));
  // If the desktop's own colour were this grey already, the check after the switch to the classic
  // look would prove nothing.
  EXPECT_NE(between(), QColor(192, 192, 192));
  QDir().mkpath(CORVALO_SCREENSHOT_DIR);
  EXPECT_TRUE(shot.save(QString(CORVALO_SCREENSHOT_DIR) + "/main_window.png"));
  qt->setClassicAppearance(true);
  EXPECT_EQ(between(), QColor(192, 192, 192));
  EXPECT_EQ(QApplication::style()->name(), "windows");
  EXPECT_TRUE(w->widget()->grab().save(QString(CORVALO_SCREENSHOT_DIR) + "/main_window_classic.png"));
  // Style and palette belong to the shared application, so the classic look is switched off again,
  // and the checks below make sure that nothing of it stays for later tests.
  qt->setClassicAppearance(false);
  EXPECT_EQ(between(), QApplication::palette().color(QPalette::Window));
  EXPECT_EQ(QApplication::style()->name(), desktopStyle);
}

}  // namespace
}  // namespace corvalo::test
