// Renders the error plot, the network view and every dialog of this area on the Qt back
// end (offscreen) and saves them as PNG files for a look by eye; checks that the colours
// the windows promise are on the image.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/neuralnet.h"
#include "core/engine/run/run_driver.h"
#include "core/engine/run/training_run.h"
#include "core/formats/csv/csv_reader.h"
#include "core/formats/state.h"
#include "core/settings/settings.h"
#include "ui/desktop/desktop.h"
#include "ui/dialogs/about_box.h"
#include "ui/dialogs/advanced_dialogs.h"
#include "ui/dialogs/help_text.h"
#include "ui/platform/qt/qt_platform.h"
#include "ui/platform/qt/qt_window.h"
#include "ui/platform/qt/surface.h"
#include "ui/plot/error_plot.h"
#include "ui/resources/resources.h"
#include "ui/view/color_scale.h"
#include "ui/view/network_view.h"

namespace corvalo::test {
namespace {

// A training file read plainly: "[INPUTS] n", "[OUTPUTS] m", then the patterns.
struct Patterns {
  // The row pointers aim at the buffers of the inner vectors. These buffers stay where they are
  // when a Patterns is moved or returned, but the rows of a copy would still point into the
  // source.
  std::vector<std::vector<float>> inputs, targets;
  std::vector<float*> inputRows, targetRows;
};

// Reads numbers until the stream fails, so the file needs no pattern count. A file that cannot be
// opened leaves both lengths at 0 and the first check of the stream ends the loop, which gives an
// empty set; the caller notices by checking the size.
Patterns readPatterns(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  int nIn = 0, nOut = 0;
  in >> word >> nIn >> word >> nOut;
  Patterns p;
  for (;;) {
    std::vector<float> x(static_cast<size_t>(nIn)), y(static_cast<size_t>(nOut));
    for (float& v : x) in >> v;
    for (float& v : y) in >> v;
    // The check comes after a whole pattern has been tried and before it is stored, so a pattern
    // cut off by the end of the file is dropped rather than kept with zeros at its end.
    if (!in) break;
    p.inputs.push_back(std::move(x));
    p.targets.push_back(std::move(y));
  }
  // The training run takes its patterns as arrays of float pointers, one per row, so the vectors
  // need this second, flat view.
  for (auto& v : p.inputs) p.inputRows.push_back(v.data());
  for (auto& v : p.targets) p.targetRows.push_back(v.data());
  return p;
}

// The user picks a menu item.
void menu(Window& w, int command) {
  QAction* action = static_cast<QtWindow&>(w).menuAction(command);
  // A failed ASSERT leaves this helper only, not the test that called it; here it keeps the null
  // action from being triggered.
  ASSERT_NE(action, nullptr);
  action->trigger();
}

// Renders the widget with its children into an image. Tests that compare pixels with the plot's
// own coordinates read the canvas of the client surface instead.
QImage grab(Window& w) { return static_cast<QtWindow&>(w).widget()->grab().toImage(); }

// Counts exact matches only: a pixel blended with its neighbour at the edge of a line does not
// count. The expected numbers are therefore loose lower limits, not the area of a shape.
int countColour(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

// The file name's suffix selects the image format. A null image cannot be saved, so this also
// fails when a picture was never taken, such as one due at an entry the run did not reach.
void save(const QImage& image, const char* name) {
  QDir().mkpath(CORVALO_SCREENSHOT_DIR);
  ASSERT_TRUE(image.save(QString(CORVALO_SCREENSHOT_DIR) + "/" + name)) << name;
}

// Runs a modal dialog and, once it is up, hands its widget to `inspect` and closes it
// with its OK button.
void withModal(const std::function<void()>& open, const std::function<void(QWidget&)>& inspect) {
  bool seen = false;
  // The timer has to be set before the dialog opens: open() returns only once the dialog is
  // closed, and the timer fires inside the dialog's own event loop.
  QTimer::singleShot(50, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    seen = true;
    // Inspection comes before the click, while the dialog is still up and its fields can be read
    // or filled in.
    inspect(*modal);
    for (QPushButton* b : modal->findChildren<QPushButton*>())
      if (b->text() == "OK") b->click();
  });
  open();
  // Catches an open() that came back without any dialog having been inspected.
  EXPECT_TRUE(seen);
}

// One QApplication serves the whole suite, while each test gets its own platform, settings, view
// and network. The plot windows are locals of the tests, so they are gone before TearDown takes
// the platform away.
class WindowScreenshots : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this function; hence static.
    static int argc = 1;
    static char name[] = "window_screenshots_test";
    static char* argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app;
    app = nullptr;
  }
  // The network, the settings and the state of the view and the plot live outside the fixture, so
  // what one test changes would show in the next one's pictures without these resets.
  void SetUp() override {
    qt = std::make_unique<QtPlatform>(helpHtml());
    setPlatform(qt.get());
    resetSettings(desktop.settings, desktop.flags);
    resetNetworkView();
    resetErrorPlot();
  }
  void TearDown() override {
    resetNetworkView();  // closes the colour dialogs before their owner goes
    // The order matters: the view goes before the network it draws, and the platform is
    // unregistered before it is destroyed, so platform() is not left with a dangling pointer.
    view.reset();
    network.reset();
    setPlatform(nullptr);
    qt.reset();
    resetSettings(desktop.settings, desktop.flags);
  }
  // The fixture owns the window; the reference holds until the next makeView or TearDown.
  // Processing events delivers the show and the first paint. The tests make the network first, so
  // that paint already has one to draw.
  Window& makeView(int width, int height) {
    view = platform().createWindow(WindowSpec{"ORVNetworkView", "Network View", 40, 40, width, height, netMenu()},
                                   networkViewProc);
    view->show();
    QApplication::processEvents();
    return *view;
  }
  // Writes the sizes into the settings first, because the network is built from them. The list
  // must fit settings.layerSizes. Example: {2, 5, 1} sets layerCount to 3 and the first three
  // sizes.
  void makeNetwork(std::vector<int32_t> sizes) {
    settings.layerCount = static_cast<int32_t>(sizes.size());
    std::copy(sizes.begin(), sizes.end(), settings.layerSizes);
    network = std::make_unique<NeuralNet>(settings.layerCount, settings.layerSizes, -10, 10, settings, desktop.random);
    network->randomizeWeights(desktop.random);
  }

  static QApplication* app;
  std::unique_ptr<QtPlatform> qt;
  std::unique_ptr<Window> view;
};
QApplication* WindowScreenshots::app = nullptr;

// Passes each recorded entry on to both windows, User to the plot and User1 to the view, and then
// calls back once, at entry 120. The windows are told first, so a picture taken in the callback
// already includes that entry.
class Feed final : public RunObserver {
 public:
  Feed(Window& plot, Window& view, std::function<void()> atEntry120)
      : plot_(plot), view_(view), atEntry120_(std::move(atEntry120)) {}
  void entryRecorded() override {
    plot_.send(Message{MessageType::User});
    view_.send(Message{MessageType::User1});
    // The counter passes 120 a single time, so the callback runs at most once in a run; with fewer
    // entries it does not run at all.
    if (++entries_ == 120) atEntry120_();
  }
  void epochDone(const EpochFigures&) override {}
  void runEnded() override {}

 private:
  Window& plot_;
  Window& view_;
  std::function<void()> atEntry120_;
  int entries_ = 0;
};

// Trains for real on the digits and takes pictures of the plot in the middle of the run and after
// it, then of the view in both of its modes.
TEST_F(WindowScreenshots, DigitsRunPlotAndView) {
  Patterns digits = readPatterns(CORVALO_EXAMPLES_DIR "/digits.trn");
  ASSERT_EQ(digits.inputs.size(), 1797u);
  makeNetwork({64, 32, 10});
  settings.plotMem = 1;
  settings.epochs = 260;  // one compression of the history, at epoch 250
  settings.tolerance = 0.0f;
  network->setMethod(TrainingMethod::Rprop);

  auto plot =
      platform().createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 60, 60, 640, 480, {}}, errorPlotProc);
  plot->show();
  makeView(800, 600);
  QApplication::processEvents();

  QImage during;
  // Filled in by the callback during the run. If the run recorded fewer than 120 entries the image
  // would stay null and saving it below would fail.
  Feed feed(*plot, *view, [&] { during = grab(*plot); });
  prepareRun(desktop.run(), static_cast<uint32_t>(digits.inputs.size()));
  trainingRun.networkInUse.store(true);
  // Called directly, not on a thread: the observer's messages and the grab in its callback then
  // run on the UI thread, where Qt requires widget work to be done.
  trainingWorker(desktop.run(), *network, digits.inputRows.data(), digits.targetRows.data(),
                 static_cast<uint32_t>(digits.inputs.size()), feed);
  QApplication::processEvents();
  EXPECT_EQ(errorHistory.epochsPerEntry, 4u);

  save(during, "error_plot_during_run.png");
  const QImage after = grab(*plot);
  save(after, "error_plot_after_run.png");
  EXPECT_GT(countColour(during, Qt::blue), 100);
  EXPECT_GT(countColour(during, Qt::red), 100);
  EXPECT_GT(countColour(after, Qt::blue), 100);

  const QImage weights = grab(*view);
  save(weights, "view_digits_weights.png");
  EXPECT_GT(countColour(weights, Qt::cyan), 1000);
  menu(*view, ViewCommand::LearningRates);
  QApplication::processEvents();
  const QImage rates = grab(*view);
  save(rates, "view_digits_rates.png");
  EXPECT_NE(rates, weights);
  EXPECT_EQ(view->title(), "View - Learning Rates");
}

// Feeds the plot a history made by hand, with values above and below its scale, and looks at every
// blue pixel to see that the clipped curve does not leave the region.
TEST_F(WindowScreenshots, PlotCurvesStayInsideThePlotRegion) {
  auto plot =
      platform().createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 60, 60, 500, 400, {}}, errorPlotProc);
  plot->show();
  QApplication::processEvents();
  settings.plotMem = 0;
  errorHistory.count = 0;
  errorHistory.epochsPerEntry = 1;
  errorHistory.rescalePending = 1;
  const float errors[] = {0.6f, 0.4f, 5.0f, 5.0f, -1.0f, 0.3f};  // 5 and -1 leave the scale
  for (const float e : errors) {
    const uint32_t n = errorHistory.count;
    // The value is stored before the count grows, and the message comes last, so the plot finds a
    // complete entry when it looks at the new count.
    errorHistory.trainingErrors[n] = e;
    errorHistory.count = n + 1;
    plot->send(Message{MessageType::User});
  }
  QApplication::processEvents();
  // The canvas image has the coordinates the plot paints in, so its pixels can be compared
  // directly with the region.
  const QImage image = static_cast<QtWindow&>(*plot).clientSurface()->canvas().image();
  const Rect region = errorPlotState().region;
  int inside = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == QColor(Qt::blue)) {
        // The legend has blue of its own in the upper right. Its pixels must lie in the region
        // too, but they do not count as curve. For a region at (50, 20), 400 wide and 300 high,
        // that is x above 250 and y below 95.
        const bool legend = y < region.top + region.height() / 4 && x > region.left + region.width() / 2;
        EXPECT_TRUE(x >= region.left && x < region.right && y >= region.top && y < region.bottom) << x << "," << y;
        if (!legend) ++inside;
      }
  // Without this, a plot that drew no curve at all would pass the check above.
  EXPECT_GT(inside, 20);
}

// The plot's text stays readable at the default size (306 x 214) and clear of the x
// axis in a wide, low window, where "Epoch" at 0.04 of the width would reach above it.
TEST_F(WindowScreenshots, PlotTextAtTheDefaultAndALargeSize) {
  settings.plotMem = 1;
  const struct {
    int width, height;
    const char* file;
  } sizes[] = {{306, 214, "error_plot_default_size.png"}, {1600, 600, "error_plot_large.png"}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.file);
    // The plot's state outlives its window, so the second size would otherwise start from what the
    // first one left.
    resetErrorPlot();
    auto plot = platform().createWindow(
        WindowSpec{"ORVErrorPlot", "Network Error Plot", 60, 60, size.width, size.height, {}}, errorPlotProc);
    plot->show();
    QApplication::processEvents();
    errorHistory.count = 0;
    errorHistory.epochsPerEntry = 4;
    errorHistory.rescalePending = 1;
    for (uint32_t e = 0; e < 200; ++e) {
      // Both curves fall smoothly: training from 0.6 to about 0.055 at entry 199, testing from 0.7
      // to about 0.10.
      errorHistory.trainingErrors[e] = 0.6f / (1.0f + 0.05f * static_cast<float>(e));
      errorHistory.testingErrors[e] = 0.7f / (1.0f + 0.03f * static_cast<float>(e));
      errorHistory.count = e + 1;
      plot->send(Message{MessageType::User});
    }
    QApplication::processEvents();
    const QImage image = static_cast<QtWindow&>(*plot).clientSurface()->canvas().image();
    save(image, size.file);
    const int W = image.width(), H = image.height();
    // The x axis lies a tenth of the height above the bottom. In an image of 1600 by 600 that is y
    // = 540, and the strip searched below covers y 510 to 539 and x 720 to 879, just above the
    // title.
    const int axis = H - H / 10;
    // Counts as text what is darker than grey 160 but not a pure curve colour. Blue has a grey
    // value of 39 and red one of 87, so both would pass for text without the exclusions.
    auto dark = [&](int x, int y) {
      return qGray(image.pixel(x, y)) < 160 && image.pixelColor(x, y) != QColor(Qt::blue) &&
             image.pixelColor(x, y) != QColor(Qt::red);
    };
    int aboveAxis = 0;
    for (int y = axis - H / 20; y < axis; ++y)
      for (int x = W / 2 - W / 20; x < W / 2 + W / 20; ++x) aboveAxis += dark(x, y);
    EXPECT_EQ(aboveAxis, 0) << "the title stays below the x axis";
    const Rect box = errorPlotState().region;
    int legendText = 0;
    // The text is searched for in a box that starts at the region's corner plus percentages of its
    // right and bottom edges. With left 100 and right 1000, x runs from 802 to 928.
    for (int y = box.top + box.bottom * 7 / 100; y < box.top + box.bottom * 18 / 100; ++y)
      for (int x = box.left + box.right * 70 / 100 + 2; x < box.left + box.right * 83 / 100 - 1; ++x)
        legendText += dark(x, y);
    EXPECT_GT(legendText, 60) << "the legend's two lines of text";
  }
}

TEST_F(WindowScreenshots, TwoFiveOneViewInBothModes) {
  makeNetwork({2, 5, 1});
  // With the same rate everywhere, the picture of the rates has to show all connections in one
  // colour.
  network->setRates(0.7f);
  makeView(500, 400);
  view->repaint();
  QApplication::processEvents();
  const QImage weights = grab(*view);
  save(weights, "view_2-5-1_weights.png");
  EXPECT_GT(countColour(weights, Qt::yellow), 6 * 100) << "the legend square and the neurons";
  menu(*view, ViewCommand::LearningRates);
  QApplication::processEvents();
  const QImage rates = grab(*view);
  save(rates, "view_2-5-1_rates.png");
  // Compared with the weights picture rather than with zero, since red can occur there as well.
  EXPECT_GT(countColour(rates, Qt::red), countColour(weights, Qt::red)) << "every rate 0.7 is red";
}

// This dialog is not modal: the menu call returns while it is open, so it is looked for by its
// title among the visible top-level windows and needs no timer.
TEST_F(WindowScreenshots, ChangeScaleDialog) {
  makeNetwork({2, 5, 1});
  makeView(500, 400);
  menu(*view, ViewCommand::Colors);
  QApplication::processEvents();
  QWidget* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Change Scale") dialog = w;
  ASSERT_NE(dialog, nullptr);
  const QImage image = dialog->grab().toImage();
  save(image, "dialog_change_scale.png");
  // Each colour of the scale must cover more than 20 pixels of the dialog, so a band that is
  // missing or drawn in another shade is reported with its RGB values.
  for (const Color c : bandColors)
    EXPECT_GT(countColour(image, QColor(c.red, c.green, c.blue)), 20) << int(c.red) << int(c.green) << int(c.blue);
}

TEST_F(WindowScreenshots, ParameterDialogsAndAbout) {
  const struct {
    void (*open)(Window*);
    const char* file;
  } dialogs[] = {{runDbdParameters, "dialog_dbd.png"},
                 {runRpropParameters, "dialog_rprop.png"},
                 {runQuickPropParameters, "dialog_quickprop.png"},
                 {runEarlyStopping, "dialog_early_stopping.png"},
                 {runAboutBox, "dialog_about.png"}};
  for (const auto& d : dialogs) {
    // Blocks until the dialog has been saved and closed with OK, so the dialogs come up one at a
    // time.
    withModal([&] { d.open(nullptr); },
              [&](QWidget& modal) {
                const QImage image = modal.grab().toImage();
                save(image, d.file);
                EXPECT_GT(image.width(), 100);
              });
  }
}

// The keywords are listed in the order of their topics on the page, and each one must scroll
// further than the one before. Starting from 0 also requires the first topic to lie below the top.
TEST_F(WindowScreenshots, HelpOpensAtEachKeyword) {
  platform().help(nullptr, HelpCommand::Contents);
  QTextBrowser* browser = qt->helpBrowser();
  ASSERT_NE(browser, nullptr);
  QApplication::processEvents();
  save(browser->grab().toImage(), "help_contents.png");
  EXPECT_EQ(browser->verticalScrollBar()->value(), 0);
  int previous = 0;
  for (const char* keyword : {"Delta Bar Delta", "RPROP", "QuickProp"}) {
    platform().help(nullptr, HelpCommand::Keyword, keyword);
    QApplication::processEvents();
    const int at = browser->verticalScrollBar()->value();
    EXPECT_GT(at, previous) << keyword << ": the topics follow each other down the page";
    previous = at;
  }
  save(browser->grab().toImage(), "help_quickprop.png");
  platform().help(nullptr, HelpCommand::Quit);
  EXPECT_FALSE(browser->isVisible());
}

// Answers the number dialog a View menu item opens with `text`.
void answerNumber(Window& w, int command, const char* text) {
  withModal([&] { menu(w, command); },
            [&](QWidget& modal) {
              QLineEdit* edit = modal.findChild<QLineEdit*>();
              // A failure here leaves only this inspection; withModal still presses OK, so the
              // dialog does not stay open.
              ASSERT_NE(edit, nullptr);
              edit->setText(text);
            });
}

TEST_F(WindowScreenshots, DigitsViewModes) {
  makeNetwork({64, 32, 10});
  makeView(800, 600);
  view->repaint();
  QApplication::processEvents();
  const QImage all = grab(*view);

  // The freshly randomized network has 64 * 32 + 32 * 10 = 2,368 weights between its layers. Those
  // within 0.5 of zero must vanish, which takes away at least nine tenths of the cyan.
  answerNumber(*view, ViewCommand::HideSmallWeights, "0.5");
  QApplication::processEvents();
  const QImage hidden = grab(*view);
  save(hidden, "view_digits_hidden_below_0.5.png");
  EXPECT_LT(countColour(hidden, Qt::cyan), countColour(all, Qt::cyan) / 10)
      << "the cyan band is the weights within 0.5 of zero";

  // A limit of 0 shows all weights again, so the next picture differs from the first through the
  // choice of layer and not through hidden lines.
  answerNumber(*view, ViewCommand::HideSmallWeights, "0");
  menu(*view, ViewCommand::LayerList + 2);
  QApplication::processEvents();
  const QImage layer = grab(*view);
  save(layer, "view_digits_layer_2.png");
  EXPECT_NE(layer, all);

  // Layer 1 holds the 64 * 32 weights from the inputs. More than 5,000 cyan pixels over 2,048
  // squares means an average of about two and a half per square.
  menu(*view, ViewCommand::LayerList + 1);
  menu(*view, ViewCommand::Hinton);
  QApplication::processEvents();
  const QImage hinton = grab(*view);
  save(hinton, "view_digits_hinton_layer_1.png");
  EXPECT_EQ(view->title(), "View - Hinton Diagram");
  EXPECT_GT(countColour(hinton, Qt::cyan), 5000) << "2,048 squares of small weights";

  menu(*view, ViewCommand::LayerList);  // all: both layers side by side
  QApplication::processEvents();
  const QImage both = grab(*view);
  save(both, "view_digits_hinton_all.png");
  EXPECT_NE(both, hinton);
}

// Switches the scale through the real context menu, then paints the same plot into an image of its
// own, saves it and reads it back.
TEST_F(WindowScreenshots, PlotOnTheLogScaleAndSavedAsAnImage) {
  auto plot =
      platform().createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 60, 60, 640, 480, {}}, errorPlotProc);
  plot->show();
  QApplication::processEvents();
  settings.plotMem = 1;
  errorHistory.count = 0;
  errorHistory.epochsPerEntry = 1;
  errorHistory.rescalePending = 1;
  for (uint32_t e = 0; e < 200; ++e) {
    // The training error falls from 6 to about 0.015, more than two powers of ten, so the linear
    // and the logarithmic picture differ clearly.
    errorHistory.trainingErrors[e] = 6.0f * std::exp(-0.03f * static_cast<float>(e));
    errorHistory.testingErrors[e] = 6.0f * std::exp(-0.02f * static_cast<float>(e)) + 0.02f;
    errorHistory.count = e + 1;
    plot->send(Message{MessageType::User});
  }
  QApplication::processEvents();
  save(grab(*plot), "error_plot_linear.png");
  // The context menu's "Logarithmic Scale", chosen as the user would.
  QTimer::singleShot(50, [] {
    QMenu* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) popup = m;
    ASSERT_NE(popup, nullptr);
    for (QAction* a : popup->actions())
      if (a->text() == "&Logarithmic Scale") a->trigger();
    // Triggering an action from code does not close its menu. Closing it ends the menu's loop and
    // lets the send below return.
    popup->close();
  });
  plot->send(Message{MessageType::ContextMenu, 0, 0, Point{200, 200}});
  QApplication::processEvents();
  EXPECT_TRUE(errorPlotState().logScale);
  const QImage log = grab(*plot);
  save(log, "error_plot_log.png");
  EXPECT_GT(countColour(log, Qt::blue), 200);

  const std::string path = std::string(CORVALO_SCREENSHOT_DIR) + "/error_plot_log@2x.png";
  // Twice the window's 640 by 480 in each direction. The picture is painted afresh at that size,
  // not enlarged from the screen.
  std::unique_ptr<ImageCanvas> image = platform().createImage(1280, 960);
  paintErrorPlotPicture(*image, 1280, 960);
  ASSERT_TRUE(image->savePng(path));
  const QImage saved(QString::fromStdString(path));
  EXPECT_EQ(saved.size(), QSize(1280, 960));
  EXPECT_GT(countColour(saved, Qt::red), 300);
  // A folder that does not exist must be reported by the return value.
  EXPECT_FALSE(image->savePng("/no/such/folder/plot.png"));
  settings.plotMem = 0;
}

// The pointer as the desktop delivers it: wheel, press, move, release, double click on
// the client surface of a real window.
void wheelOn(Window& w, QPoint at, int degrees8) {
  Surface* surface = static_cast<QtWindow&>(w).clientSurface();
  // Qt gives the wheel angle in eighths of a degree, so 120 is 15 degrees, one notch of a usual
  // mouse wheel.
  QWheelEvent e(at, surface->mapToGlobal(at), QPoint(), QPoint(0, degrees8), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(surface, &e);
}
void mouseOn(Window& w, QEvent::Type type, QPoint at) {
  Surface* surface = static_cast<QtWindow&>(w).clientSurface();
  // Follows Qt's convention: the held buttons include the one just pressed but not the one just
  // released, and a move names no button of its own yet still reports the left one as held. A drag
  // handler that looks at the held buttons depends on this.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, at, surface->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(surface, &e);
}

// Each step changes one thing and must change the picture: zoom, pan, colour scale, then back. The
// last comparison with the first picture shows that nothing of the earlier steps is left.
TEST_F(WindowScreenshots, ZoomPanAndTheContinuousScaleOfTheDigitsView) {
  makeNetwork({64, 32, 10});
  makeView(800, 600);
  view->repaint();
  QApplication::processEvents();
  const QImage fitted = grab(*view);
  save(fitted, "view_digits_fitted.png");

  // Eight notches at one point in the middle of the view, so the zoom is large enough to be plain
  // in the saved picture.
  for (int i = 0; i < 8; ++i) wheelOn(*view, QPoint(400, 300), 120);
  QApplication::processEvents();
  const QImage zoomed = grab(*view);
  save(zoomed, "view_digits_zoomed.png");
  EXPECT_NE(zoomed, fitted);

  mouseOn(*view, QEvent::MouseButtonPress, QPoint(400, 300));
  mouseOn(*view, QEvent::MouseMove, QPoint(600, 400));
  mouseOn(*view, QEvent::MouseButtonRelease, QPoint(600, 400));
  QApplication::processEvents();
  const QImage panned = grab(*view);
  save(panned, "view_digits_panned.png");
  EXPECT_NE(panned, zoomed);

  menu(*view, ViewCommand::ContinuousScale);
  QApplication::processEvents();
  const QImage continuous = grab(*view);
  save(continuous, "view_digits_continuous_zoomed.png");
  EXPECT_EQ(countColour(continuous, Qt::cyan), 0) << "no band colours left";

  // The double click fits the view again but keeps the continuous scale, so this picture still
  // differs from the first one in its colours.
  mouseOn(*view, QEvent::MouseButtonDblClick, QPoint(100, 100));
  QApplication::processEvents();
  const QImage again = grab(*view);
  save(again, "view_digits_continuous.png");
  EXPECT_NE(again, continuous);
  menu(*view, ViewCommand::SevenColors);
  QApplication::processEvents();
  EXPECT_EQ(grab(*view), fitted) << "fitted and in seven colours, the picture is the first one";
}

TEST_F(WindowScreenshots, TheXorTableNamesItsInputsAndClasses) {
  CsvResult xor2 = readCsv(CORVALO_EXAMPLES_DIR "/xor.csv", CsvRequest{});
  ASSERT_EQ(xor2.status, CsvResult::Status::Ok);
  // The names come from the table that was read, so its scaling must be in place before the view
  // paints. The 2-4-2 network matches it: two input columns and two classes.
  currentScaling = xor2.scaling;
  makeNetwork({2, 4, 2});
  makeView(500, 400);
  view->repaint();
  QApplication::processEvents();
  const QImage named = grab(*view);
  save(named, "view_xor_names.png");
  // Names are shown from the start, so choosing the item once turns them off.
  menu(*view, ViewCommand::ShowNames);
  QApplication::processEvents();
  EXPECT_NE(grab(*view), named) << "a, b, even and odd are written beside their neurons";
  // currentScaling is shared beyond this test; left set, it could put these names beside the
  // neurons of later views.
  currentScaling.reset();
}

TEST_F(WindowScreenshots, PlotFittedToDataAndZoomedByDragging) {
  auto plot =
      platform().createWindow(WindowSpec{"ORVErrorPlot", "Network Error Plot", 60, 60, 640, 480, {}}, errorPlotProc);
  plot->show();
  QApplication::processEvents();
  settings.plotMem = 1;
  errorHistory.count = 0;
  errorHistory.epochsPerEntry = 1;
  errorHistory.rescalePending = 1;
  for (uint32_t e = 0; e < 200; ++e) {
    errorHistory.trainingErrors[e] = 0.4f * std::exp(-0.03f * static_cast<float>(e)) + 0.05f;
    errorHistory.testingErrors[e] = 0.4f * std::exp(-0.02f * static_cast<float>(e)) + 0.08f;
    // With one epoch per entry, entry 0 stands for epoch 1 and entry 199 for epoch 200.
    errorHistory.entryEpochs[e] = e + 1;
    errorHistory.count = e + 1;
    plot->send(Message{MessageType::User});
  }
  // A box dragged over the first epochs zooms there, Fit to Data on.
  mouseOn(*plot, QEvent::MouseButtonPress, QPoint(100, 80));
  mouseOn(*plot, QEvent::MouseMove, QPoint(250, 300));
  mouseOn(*plot, QEvent::MouseButtonRelease, QPoint(250, 300));
  QApplication::processEvents();
  EXPECT_TRUE(errorPlotState().fitToData);
  EXPECT_TRUE(errorPlotState().zoomed);
  save(grab(*plot), "error_plot_zoomed.png");
  // The double click must undo the zoom, so the picture that follows shows the whole run again.
  mouseOn(*plot, QEvent::MouseButtonDblClick, QPoint(200, 200));
  QApplication::processEvents();
  EXPECT_FALSE(errorPlotState().zoomed);
  const QImage fitted = grab(*plot);
  save(fitted, "error_plot_fitted.png");
  EXPECT_GT(countColour(fitted, QColor(224, 224, 224)), 1000) << "the grid";
  settings.plotMem = 0;
}

}  // namespace
}  // namespace corvalo::test
