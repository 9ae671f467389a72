/*
 * Drives the headless platform as a program and its user would, and compares what the window
 * procedures receive, and what the platform records, with what a desktop would give. The fixed
 * tables describe one dialog with controls, menu, toolbar and keys, and a fixture opens it afresh
 * for its tests, with a recorder as its procedure. Answers for message boxes, file dialogs and
 * modal dialogs are queued before the call that takes them, because those calls return only with a
 * result. The thread tests reverse the roles: a worker calls into a window while the test's own
 * thread pumps events, and the two meet through an atomic flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/platform/headless/headless.h"

namespace corvalo::test {
namespace {

// Two radio groups with a check box inside the first, two edits and a button.
constexpr ControlTemplate kControls[] = {
    {101, ControlKind::RadioButton, "One", 10, 10, 50, 10, false, true},
    {106, ControlKind::CheckBox, "Option", 20, 22, 50, 10},
    {102, ControlKind::RadioButton, "Two", 10, 34, 50, 10},
    {103, ControlKind::RadioButton, "Three", 10, 46, 50, 10},
    {201, ControlKind::RadioButton, "Other A", 80, 10, 50, 10, false, true},
    {202, ControlKind::RadioButton, "Other B", 80, 22, 50, 10},
    {10, ControlKind::Edit, "", 80, 40, 40, 11},
    {11, ControlKind::Edit, "", 80, 54, 40, 11},
    {1, ControlKind::PushButton, "Go", 80, 70, 40, 14},
    {7, ControlKind::PushButton, "Later", 80, 90, 40, 14, true},
    {5, ControlKind::Label, "Label", 10, 70, 40, 10},
    {278, ControlKind::Preview, "", 5, 5, 15, 81},
};
// A submenu whose item has the id of button 7.
constexpr MenuItem kMoreItems[] = {{"&Later", 7, false, "Ctrl+L"}};
// Defined ahead of kFile, whose last item holds its address.
constexpr Menu kMore{"&More", kMoreItems};
// The third value is the starting tick: 9103 starts ticked, 9104 does not. Item 500 is a place for
// a list, and its fifth value, 2, is the most entries it keeps.
constexpr MenuItem kFile[] = {{"&Weights", 9103, true},
                              {"&Rates", 9104},
                              {nullptr, 0},
                              {"&Open", 24332, false, "Ctrl+O"},
                              {"", 500, false, nullptr, 2},
                              {"&More", 0, false, nullptr, 0, &kMore}};
constexpr Menu kMenu[] = {{"&View", kFile}};
// Button 1 is enabled, button 7 starts disabled.
constexpr Accelerator kKeys[] = {{"F5;Ctrl+T", 1}, {"Esc", 7}};
// The third value is the starting enabled state. The fourth puts 555 and 2 in one group, where
// pressing one releases the other.
constexpr ToolbarButton kTools[] = {
    {0, 0, true, false, nullptr},
    {24331, 6, true, false, "New Network"},
    {555, 17, false, true, "Train Network"},
    {2, 18, false, true, "Stop Training Network"},
};
// Position and size are in dialog units, not pixels; the geometry test works out the conversion.
constexpr DialogTemplate kDialog{"Test",          "Caption", 10,        20,    200,    120,
                                 "MS Sans Serif", 8,         kControls, kMenu, kTools, kKeys};

// A procedure that only records what it receives.
struct Recorder {
  // Messages of every type in the order of delivery; commands() picks the notifications out of
  // them.
  std::vector<Message> messages;
  // The returned procedure holds this recorder's address, so the recorder must neither move nor go
  // away while a window can still call it.
  WindowProc proc() {
    return [this](Window&, const Message& m) -> intptr_t {
      messages.push_back(m);
      return 0;
    };
  }
  // Returns a copy, so a test that goes on acting on the window must call it again to see newer
  // commands.
  std::vector<Message> commands() const {
    std::vector<Message> out;
    for (const Message& m : messages)
      if (m.type == MessageType::Command) out.push_back(m);
    return out;
  }
};

// The code tells the source apart: menu items and toolbar buttons send 0, while a control sends
// its own notification, even where both share an id.
bool isCommand(const Message& m, int id, int code) {
  return m.type == MessageType::Command && m.id == id && m.code == code;
}

class HeadlessTest : public ::testing::Test {
 protected:
  // The platform is installed before the window is made. Creation already delivers Create to the
  // recorder, so the list is emptied last and a test's counts start from zero.
  void SetUp() override {
    setPlatform(&hp);
    window = hp.createDialogWindow(kDialog, rec.proc());
    w = static_cast<HeadlessWindow*>(window.get());
    rec.messages.clear();
  }
  // Runs before the members are destroyed, so the global pointer never refers to a platform that
  // is gone.
  void TearDown() override { setPlatform(nullptr); }

  // The order of these members matters: they are destroyed in reverse, so the window goes first,
  // while the recorder its procedure writes to and the platform that made it still exist.
  HeadlessPlatform hp;
  Recorder rec;
  std::unique_ptr<Window> window;
  // The same window as above, not owned, seen as the headless class for the user's actions such as
  // click, type and press.
  HeadlessWindow* w = nullptr;
};

// No events are pumped here, so the single message proves that Create is sent from inside the
// creating call. A procedure can therefore fill its controls before the caller sees the window.
TEST_F(HeadlessTest, CreateIsDeliveredBeforeCreationReturns) {
  Recorder r;
  auto other = hp.createDialogWindow(kDialog, r.proc());
  ASSERT_EQ(r.messages.size(), 1u);
  EXPECT_EQ(r.messages[0].type, MessageType::Create);
  EXPECT_EQ(other->title(), "Caption");
  EXPECT_TRUE(other->isVisible());
}

// A write by the program notifies just as typing does, so a procedure that writes to an edit from
// its own handler is entered again with kEditChanged.
TEST_F(HeadlessTest, EditTextChangesNotifyWhetherTypedOrWritten) {
  w->setText(10, "0.5");
  ASSERT_EQ(rec.commands().size(), 1u);
  EXPECT_TRUE(isCommand(rec.commands()[0], 10, kEditChanged));
  EXPECT_EQ(w->text(10), "0.5");

  rec.messages.clear();
  EXPECT_TRUE(w->type(11, "7"));
  // One command and no lost focus: setText did not give edit 10 the focus, so typing into 11
  // leaves no edit behind.
  ASSERT_EQ(rec.commands().size(), 1u);
  EXPECT_TRUE(isCommand(rec.commands()[0], 11, kEditChanged));
  EXPECT_EQ(w->focus(), 11);

  // Labels and buttons change text silently.
  rec.messages.clear();
  w->setText(5, "New label");
  w->setText(1, "Stop");
  EXPECT_TRUE(rec.commands().empty());
  EXPECT_EQ(w->text(5), "New label");
}

// The notification belongs to the edit being left, not to the control that gains the focus. The
// running count goes 0, 1, 1, 2, 2 as the focus moves.
TEST_F(HeadlessTest, FocusLeavingAnEditNotifiesIt) {
  w->setFocus(10);
  EXPECT_TRUE(rec.commands().empty());
  w->setFocus(11);
  ASSERT_EQ(rec.commands().size(), 1u);
  EXPECT_TRUE(isCommand(rec.commands()[0], 10, kEditLostFocus));
  // Setting the focus where it already is says nothing.
  w->setFocus(11);
  EXPECT_EQ(rec.commands().size(), 1u);
  // kNoId takes the focus away from the window's controls altogether, which counts as leaving edit
  // 11.
  w->setFocus(kNoId);
  ASSERT_EQ(rec.commands().size(), 2u);
  EXPECT_TRUE(isCommand(rec.commands()[1], 11, kEditLostFocus));
  EXPECT_EQ(w->focus(), kNoId);
  // Leaving a button says nothing.
  w->setFocus(1);
  w->setFocus(kNoId);
  EXPECT_EQ(rec.commands().size(), 2u);
}

TEST_F(HeadlessTest, ValidatorCanTakeTheFocusBackAndTheClickIsLost) {
  // The procedure rejects whatever is in edit 10 and pulls the focus back, as a field
  // check does.
  int lostFocus = 0, clicks = 0;
  auto strict = hp.createDialogWindow(kDialog, [&](Window& self, const Message& m) -> intptr_t {
    // Runs in the middle of the click on button 1, after the focus has left edit 10 and before the
    // button is told. The setText sends kEditChanged back into this procedure, which ignores it.
    if (isCommand(m, 10, kEditLostFocus)) {
      ++lostFocus;
      self.setText(10, "1.0");
      self.setFocus(10);
      self.selectAll(10);
    }
    if (isCommand(m, 1, kButtonClicked)) ++clicks;
    return 0;
  });
  auto* s = static_cast<HeadlessWindow*>(strict.get());
  ASSERT_TRUE(s->type(10, "junk"));
  // The click moves the focus first and goes on only if the button kept it. Here the handler has
  // pulled it back to 10, so the click reports false and button 1 sends nothing.
  EXPECT_FALSE(s->click(1));
  // Taking the focus back must not count as leaving the edit again, or the handler would run
  // without end.
  EXPECT_EQ(lostFocus, 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(s->focus(), 10);
  EXPECT_EQ(s->text(10), "1.0");
  EXPECT_TRUE(s->isAllSelected(10));
}

// The order lets a field check run before the button's action: first edit 10 learns that it lost
// the focus, then button 1 reports its click.
TEST_F(HeadlessTest, ClickMovesTheFocusThenNotifies) {
  w->type(10, "3");
  rec.messages.clear();
  EXPECT_TRUE(w->click(1));
  auto c = rec.commands();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(isCommand(c[0], 10, kEditLostFocus));
  EXPECT_TRUE(isCommand(c[1], 1, kButtonClicked));
  EXPECT_EQ(w->focus(), 1);
}

// A group runs from a control whose last flag is true up to the next such control, so 101, 102 and
// 103 are one group and 201 and 202 another. Box 106 stands between 101 and 102 in the table but
// is passed over.
TEST_F(HeadlessTest, RadioClickTicksItsGroupOnly) {
  w->setChecked(101, true);
  w->setChecked(106, true);
  w->setChecked(201, true);
  EXPECT_TRUE(rec.commands().empty()) << "programmatic ticks must not notify";

  EXPECT_TRUE(w->click(103));
  EXPECT_FALSE(w->isChecked(101));
  EXPECT_FALSE(w->isChecked(102));
  EXPECT_TRUE(w->isChecked(103));
  EXPECT_TRUE(w->isChecked(106)) << "check boxes inside the group are not radio buttons";
  EXPECT_TRUE(w->isChecked(201)) << "the second group is separate";
  ASSERT_EQ(rec.commands().size(), 1u);
  EXPECT_TRUE(isCommand(rec.commands()[0], 103, kButtonClicked));

  EXPECT_TRUE(w->click(202));
  EXPECT_FALSE(w->isChecked(201));
  EXPECT_TRUE(w->isChecked(103));

  // Programmatic setChecked does not untick the others.
  w->setChecked(101, true);
  // Both 101 and 103 are ticked now. Code that sets a radio button must clear its neighbours
  // itself; only a click does that for it.
  EXPECT_TRUE(w->isChecked(103));
}

// Each click flips the state and sends one command, so two clicks end unticked with two commands.
TEST_F(HeadlessTest, CheckBoxClickTogglesAndNotifies) {
  EXPECT_TRUE(w->click(106));
  EXPECT_TRUE(w->isChecked(106));
  EXPECT_TRUE(w->click(106));
  EXPECT_FALSE(w->isChecked(106));
  EXPECT_EQ(rec.commands().size(), 2u);
}

// A refused action returns false and sends nothing, which is how a test tells it from an accepted
// one. Button 7 starts disabled through the flag at the end of its table entry.
TEST_F(HeadlessTest, DisabledControlsIgnoreTheUser) {
  EXPECT_FALSE(w->isEnabled(7));
  EXPECT_FALSE(w->click(7));
  w->enable(10, false);
  EXPECT_FALSE(w->type(10, "x"));
  EXPECT_FALSE(w->click(5)) << "a label is not clickable";
  EXPECT_TRUE(rec.commands().empty());
  w->enable(7, true);
  EXPECT_TRUE(w->click(7));
}

// Reads and writes both throw on an id that the template lacks, so a mistyped id ends the test
// rather than passing unnoticed.
TEST_F(HeadlessTest, UnknownControlIdIsAFault) {
  EXPECT_THROW(w->setText(999, "x"), std::out_of_range);
  EXPECT_THROW(w->isChecked(999), std::out_of_range);
}

TEST_F(HeadlessTest, MenuChecksAndToolbarGroups) {
  EXPECT_TRUE(w->isMenuItemChecked(9103));
  EXPECT_FALSE(w->isMenuItemChecked(9104));
  w->checkMenuItem(9103, false);
  w->checkMenuItem(9104, true);
  EXPECT_FALSE(w->isMenuItemChecked(9103));
  EXPECT_TRUE(w->isMenuItemChecked(9104));

  EXPECT_TRUE(w->toolbarIsEnabled(24331));
  EXPECT_FALSE(w->toolbarIsEnabled(555));
  EXPECT_FALSE(w->toolbarClick(555)) << "disabled";
  w->toolbarEnable(555, true);
  // Button 2 is still disabled here: the program can press a button down whether or not the user
  // may click it.
  w->toolbarCheck(2, true);
  EXPECT_TRUE(w->toolbarIsChecked(2));
  w->toolbarCheck(555, true);
  EXPECT_TRUE(w->toolbarIsChecked(555));
  EXPECT_FALSE(w->toolbarIsChecked(2)) << "pressing one of a group releases the other";

  w->toolbarEnable(2, true);
  EXPECT_TRUE(w->toolbarClick(2));
  EXPECT_TRUE(w->toolbarIsChecked(2));
  EXPECT_FALSE(w->toolbarIsChecked(555));
  // The one command comes from toolbarClick. The ticks set through checkMenuItem and toolbarCheck,
  // and the refused click on 555, sent nothing.
  ASSERT_EQ(rec.commands().size(), 1u);
  EXPECT_TRUE(isCommand(rec.commands()[0], 2, 0));
}

// A key is looked up in the menu's shortcuts and in the accelerators. Ctrl+O belongs to a menu
// item and arrives with code 0; F5 and Ctrl+T are two keys of one accelerator and both click
// button 1.
TEST_F(HeadlessTest, KeysChooseMenuItemsAndClickEnabledControls) {
  EXPECT_TRUE(w->press("Ctrl+O"));
  EXPECT_TRUE(w->press("F5"));
  EXPECT_TRUE(w->press("Ctrl+T"));
  EXPECT_FALSE(w->press("Esc")) << "its control is disabled";
  w->enable(7, true);
  EXPECT_TRUE(w->press("Esc"));
  EXPECT_FALSE(w->press("Ctrl+X"));
  // A modifier alone is no key, though it begins several of the listed ones.
  EXPECT_FALSE(w->press("Ctrl"));
  const auto commands = rec.commands();
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_TRUE(isCommand(commands[0], 24332, 0));
  EXPECT_TRUE(isCommand(commands[1], 1, kButtonClicked));
  EXPECT_TRUE(isCommand(commands[2], 1, kButtonClicked));
  EXPECT_TRUE(isCommand(commands[3], 7, kButtonClicked));
  w->hide();
  EXPECT_FALSE(w->press("Ctrl+O")) << "a hidden window takes no keys";
}

// A menu item with a control's id, here in a submenu, is enabled with the control; Ctrl+W
// closes a secondary window, never the main one.
TEST_F(HeadlessTest, AnItemOfAControlFollowsItAndCtrlWClosesSecondaryWindows) {
  // Button 7 is disabled, so its menu item refuses all three ways in: the query, the command and
  // the shortcut. Enabling the control opens all three at once.
  EXPECT_FALSE(w->isMenuItemEnabled(7));
  EXPECT_FALSE(w->command(7));
  EXPECT_FALSE(w->press("Ctrl+L"));
  w->enable(7, true);
  EXPECT_TRUE(w->isMenuItemEnabled(7));
  EXPECT_TRUE(w->press("Ctrl+L"));
  EXPECT_TRUE(w->command(7));
  const auto commands = rec.commands();
  // The two attempts made while 7 was disabled left no command. The accepted ones come as menu
  // choices, with code 0 and not kButtonClicked, although a button has the same id.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(isCommand(commands[0], 7, 0));

  EXPECT_FALSE(w->press("Ctrl+W")) << "the main window stays";
  Recorder plotRec;
  auto plot = hp.createWindow(WindowSpec{"ORVErrorPlot", "Plot", 0, 0, 100, 100, {}}, plotRec.proc());
  // A window from createWindow starts hidden, and a hidden window takes no keys, so it must be
  // shown before the press.
  plot->show();
  EXPECT_TRUE(static_cast<HeadlessWindow*>(plot.get())->press("Ctrl+W"));
  ASSERT_FALSE(plotRec.messages.empty());
  // Ctrl+W only asks: the procedure receives Close and decides what becomes of the window.
  EXPECT_EQ(plotRec.messages.back().type, MessageType::Close);
}

// The check is made while the user types, so unfinished beginnings such as an empty text, "-" or
// "1e" pass. What no further typing at the end could repair is refused: an exponent with no digit
// before it, a second point, a comma, a leading blank.
TEST(NumberText, WhatCanStillBecomeANumber) {
  for (const char* text : {"", "-", "+", ".", "-.", "1", "12.", ".5", "1e", "1E-", "2e+3", "-0.5e-07"})
    EXPECT_TRUE(canFormNumber(text)) << text;
  for (const char* text : {"x", "1x", "--1", "1.2.3", "e5", ".e1", "1e5e", "1e--2", " 1", "1,5", "0x1", "inf"})
    EXPECT_FALSE(canFormNumber(text)) << text;
}

// Alternatives are split at the semicolon and compared whole, so neither the part "Ctrl" nor the
// undivided list matches. An empty key and a null list match nothing.
TEST(Keys, IncludeEachAlternativeExactly) {
  EXPECT_TRUE(keysInclude("F5;Ctrl+T", "F5"));
  EXPECT_TRUE(keysInclude("F5;Ctrl+T", "Ctrl+T"));
  EXPECT_FALSE(keysInclude("F5;Ctrl+T", "Ctrl"));
  EXPECT_FALSE(keysInclude("F5;Ctrl+T", "F5;Ctrl+T"));
  EXPECT_FALSE(keysInclude("F5", ""));
  EXPECT_FALSE(keysInclude(nullptr, "F5"));
}

// Item 500 has room for two, so the third name is dropped from the end. Setting a list on an
// ordinary item is ignored without an error, and an empty list clears the old one.
TEST_F(HeadlessTest, AMenuListKeepsAtMostItsLength) {
  w->setMenuList(500, {"&1 a.net", "&2 b.net", "&3 c.net"});
  EXPECT_EQ(w->menuList(500), (std::vector<std::string>{"&1 a.net", "&2 b.net"}));
  w->setMenuList(9104, {"x"});  // not a list
  EXPECT_TRUE(w->menuList(9104).empty());
  w->setMenuList(500, {});
  EXPECT_TRUE(w->menuList(500).empty());
}

TEST_F(HeadlessTest, PlacementAndPreferencesOutliveTheWindow) {
  w->setClientSize(300, 200);
  const std::string placement = w->placement();
  auto other = hp.createDialogWindow(kDialog, rec.proc());
  auto* o = static_cast<HeadlessWindow*>(other.get());
  // The placement is a plain string, so it can pass from one window to another or be kept between
  // two runs. Frame and client area both follow from it.
  ASSERT_TRUE(o->restorePlacement(placement));
  EXPECT_EQ(o->frame(), w->frame());
  EXPECT_EQ(o->client(), (Rect{0, 0, 300, 200}));
  const Rect before = o->frame();
  // A stored text must be exactly four whole numbers, with no blank in front, and even then
  // 0,0,1,1 is refused. A refused text leaves the window where it was.
  for (const char* bad : {"", "1,2,3", "1,2,3,x", "1,2,3,4,5", "a,b,c,d", "0,0,1,1", " 1,2,300,400"})
    EXPECT_FALSE(o->restorePlacement(bad)) << bad;
  EXPECT_EQ(o->frame(), before);

  // A preference that was never set reads as an empty text, not as an error.
  EXPECT_EQ(hp.preference("recent/1"), "");
  hp.setPreference("recent/1", "/x/a.net");
  EXPECT_EQ(hp.preference("recent/1"), "/x/a.net");
}

TEST_F(HeadlessTest, GeometryFollowsDialogUnits) {
  // 200 x 120 units at 6 x 13 base units; a menu adds its bar to the frame.
  EXPECT_EQ(w->client(), (Rect{0, 0, 300, 195}));
  // The corner is 10 * 6 / 4 = 15 and 20 * 13 / 8 = 32.5, cut to 32. Around the client area come 8
  // pixels of border each way, then 19 for the caption and 19 for the menu bar.
  EXPECT_EQ(w->frame(), (Rect{15, 32, 15 + 308, 32 + 195 + 8 + 19 + 19}));
  // From 80, 40 with size 40 x 11: left 120, top 65, right 120 * 6 / 4 = 180, bottom 51 * 13 / 8 =
  // 82.875, cut to 82.
  EXPECT_EQ(w->controlRect(10), (Rect{120, 65, 180, 82}));
  // The edges are converted and then subtracted, which differs from converting the size. Left 5
  // gives 7 and right 20 gives 30, so the width is 23, where 15 units alone would give 22; top 8
  // and bottom 139 give 131.
  EXPECT_EQ(w->controlClient(278), (Rect{0, 0, 23, 131}));

  // A WindowSpec gives the whole frame in pixels. Without a menu, 8 comes off the width and 8 + 19
  // = 27 off the height: 301 x 200 leaves 293 x 173.
  WindowSpec spec{"ORVErrorPlot", "Network Error Plot", 5, 6, 301, 200, {}};
  auto plot = hp.createWindow(spec, nullptr);
  EXPECT_EQ(plot->frame(), (Rect{5, 6, 306, 206}));
  EXPECT_EQ(plot->client(), (Rect{0, 0, 293, 200 - 27}));
  EXPECT_FALSE(plot->isVisible());
}

TEST_F(HeadlessTest, ModalDialogRunsItsScriptAndEndsOnClose) {
  int closes = 0;
  // Ends with 5 through the button and with 0 through Close, so the result of runModal shows which
  // way was taken.
  auto proc = [&](Window& d, const Message& m) -> intptr_t {
    if (m.type == MessageType::Create) d.setText(10, "1.2");
    if (isCommand(m, 1, kButtonClicked)) platform().endDialog(d, 5);
    if (m.type == MessageType::Close) {
      ++closes;
      platform().endDialog(d, 0);
    }
    return 0;
  };
  // The script must be queued first, since runModal returns only after the dialog has ended. It
  // runs after Create, so it already finds the "1.2" that the procedure wrote, and it serves one
  // dialog only.
  hp.queueModal([&](HeadlessWindow& d) {
    EXPECT_EQ(d.text(10), "1.2");
    EXPECT_EQ(d.owner(), window.get());
    d.click(1);
  });
  EXPECT_EQ(hp.runModal(kDialog, window.get(), proc), 5);
  EXPECT_EQ(closes, 0);
  // Without a script the close box ends it.
  EXPECT_EQ(hp.runModal(kDialog, window.get(), proc), 0);
  EXPECT_EQ(closes, 1);
  // Runs are recorded by the template's name, "Test", not by its caption.
  EXPECT_EQ(hp.modalDialogs, (std::vector<std::string>{"Test", "Test"}));
  // A dialog that ignores Close would hang the desktop: here it is reported.
  EXPECT_THROW(hp.runModal(kDialog, nullptr, nullptr), std::logic_error);
}

// A combo box and a table: the program's choices stay silent, the user's notify once.
TEST_F(HeadlessTest, ListsNotifyOnlyTheUsersChoice) {
  // Static, because the constexpr template below refers to this array and needs an address fixed
  // at compile time.
  static constexpr ControlTemplate kLists[] = {
      {10, ControlKind::Edit, "", 5, 5, 40, 11},
      {20, ControlKind::ComboBox, "", 5, 20, 60, 13},
      {30, ControlKind::Table, "", 5, 40, 100, 60},
  };
  static constexpr DialogTemplate kListDialog{"Lists", "Lists", 0, 0, 120, 110, "MS Sans Serif", 8, kLists, {}, {}};
  Recorder r;
  auto lists = hp.createDialogWindow(kListDialog, r.proc());
  auto& d = static_cast<HeadlessWindow&>(*lists);
  // The items are the entries of the combo box but the column headings of the table, whose cells
  // come separately through setRows. A table's selection is therefore a column.
  d.setItems(20, {"Input", "Ignored"});
  d.setItems(30, {"x", "y", "label"});
  d.setRows(30, {{"1", "2", "a"}, {"3", "4", "b"}});
  // Filling a list chooses nothing: the selection is -1 and the text empty until a choice is made.
  EXPECT_EQ(d.selection(20), -1);
  EXPECT_EQ(d.text(20), "");
  d.setSelection(20, 1);
  d.setSelection(30, 2);
  EXPECT_EQ(d.selection(20), 1);
  EXPECT_EQ(d.text(20), "Ignored");
  EXPECT_EQ(d.selection(30), 2);
  EXPECT_EQ(d.rows(30)[1], (std::vector<std::string>{"3", "4", "b"}));
  r.messages.clear();

  // Puts the focus in an edit so that the first choice also shows the edit losing it. The messages
  // were cleared just before, so the count starts here.
  d.setFocus(10);
  ASSERT_TRUE(d.choose(30, 0));
  EXPECT_EQ(d.focus(), 30);
  ASSERT_TRUE(d.choose(30, 0)) << "the same column again";
  ASSERT_TRUE(d.choose(20, 0));
  EXPECT_FALSE(d.choose(20, 2)) << "beyond the items";
  EXPECT_FALSE(d.choose(10, 0)) << "an edit has no items";
  d.enable(20, false);
  EXPECT_FALSE(d.choose(20, 1));
  std::vector<std::pair<int, int>> commands;
  for (const Message& m : r.messages)
    if (m.type == MessageType::Command) commands.emplace_back(m.id, m.code);
  // Choosing column 0 takes the focus from edit 10 and moves the selection from 2 to 0, giving two
  // commands. The same column again is accepted but changes nothing, so it is silent. The combo
  // box going from 1 to 0 gives the third, and the refused choices add none.
  EXPECT_EQ(commands,
            (std::vector<std::pair<int, int>>{{10, kEditLostFocus}, {30, kSelectionChanged}, {20, kSelectionChanged}}));
  // Fewer items drop a choice beyond them.
  d.enable(20, true);
  d.setSelection(20, 1);
  d.setItems(20, {"Input"});
  // The choice is dropped to -1, not moved to the nearest item that remains.
  EXPECT_EQ(d.selection(20), -1);
}

// Queued answers are used in order, and only by boxes that ask something. Once they run out,
// defaultAnswer replies, which is No until a test changes it.
TEST_F(HeadlessTest, MessageBoxesAreRecordedAndScripted) {
  hp.queueAnswer(Answer::Yes);
  hp.queueAnswer(Answer::Cancel);
  EXPECT_EQ(hp.messageBox(w, "Note", "Corvalo32", MessageIcon::Warning, MessageButtons::Ok),
            Answer::Ok);  // OK boxes leave the script alone
  EXPECT_EQ(hp.messageBox(w, "Q1", "Corvalo32", MessageIcon::Question, MessageButtons::YesNoCancel), Answer::Yes);
  EXPECT_EQ(hp.messageBox(w, "Q2", "Corvalo32", MessageIcon::Question, MessageButtons::YesNoCancel), Answer::Cancel);
  EXPECT_EQ(hp.messageBox(nullptr, "Q3", "C", MessageIcon::Question, MessageButtons::YesNoCancel),
            Answer::No);  // defaultAnswer
  hp.defaultAnswer = Answer::Yes;
  EXPECT_EQ(hp.messageBox(nullptr, "Q4", "C", MessageIcon::Question, MessageButtons::YesNoCancel), Answer::Yes);
  // Every box is recorded, the OK box included, so Q2 with its Cancel stands at index 2 and the
  // first box without an owner at index 3.
  ASSERT_EQ(hp.messages.size(), 5u);
  EXPECT_EQ(hp.messages[0].owner, w);
  EXPECT_EQ(hp.messages[0].text, "Note");
  EXPECT_EQ(hp.messages[0].caption, "Corvalo32");
  EXPECT_EQ(hp.messages[0].icon, MessageIcon::Warning);
  EXPECT_EQ(hp.messages[2].answer, Answer::Cancel);
  EXPECT_EQ(hp.messages[3].owner, nullptr);
}

TEST_F(HeadlessTest, FileDialogsAreScriptedAndRecorded) {
  static constexpr FileDialogSpec::Filter kFilters[] = {{"Training Files (*.trn)", "*.trn"},
                                                        {"All Files (*.*)", "*.*"}};
  FileDialogSpec spec{kFilters, "trn"};
  spec.fileMustExist = true;
  spec.initialName = "old.trn";
  hp.queueOpenFile("/tmp/a.trn");
  // A queued nullopt is the user cancelling, which lets a test place a cancel between two chosen
  // files.
  hp.queueOpenFile(std::nullopt);
  EXPECT_EQ(hp.openFileDialog(w, spec), "/tmp/a.trn");
  EXPECT_EQ(hp.openFileDialog(w, spec), std::nullopt);
  EXPECT_EQ(hp.openFileDialog(w, spec), std::nullopt) << "an empty queue cancels";
  hp.queueSaveFile("/tmp/b.wts");
  spec.title = "Select Weights File";
  EXPECT_EQ(hp.saveFileDialog(w, spec), "/tmp/b.wts");
  // Opening and saving are recorded apart, and cancelled dialogs count too: three open dialogs
  // though only one gave a name.
  ASSERT_EQ(hp.openDialogs.size(), 3u);
  ASSERT_EQ(hp.saveDialogs.size(), 1u);
  EXPECT_EQ(hp.openDialogs[0].initialName, "old.trn");
  EXPECT_TRUE(hp.openDialogs[0].fileMustExist);
  EXPECT_STREQ(hp.openDialogs[0].filters[1].pattern, "*.*");
  EXPECT_STREQ(hp.saveDialogs[0].title, "Select Weights File");
}

// A name queued for one kind of dialog once went to whatever dialog came next (the
// trainer wrote network text into its --output file); now only its kind takes it.
TEST_F(HeadlessTest, FileAnswersWithAKindGoOnlyToDialogsOfThatKind) {
  // The default extension is the dialog's kind, and the second argument of queueSaveFile is
  // matched against it.
  FileDialogSpec weights;
  weights.defaultExtension = "wts";
  FileDialogSpec network;
  network.defaultExtension = "net";
  hp.queueSaveFile("f1.out", "out");
  hp.queueSaveFile("f1.net", "net");
  // Neither "out" nor "net" fits a "wts" dialog, so both answers stay queued. The network dialog
  // then passes over the older "out" answer and takes its own.
  EXPECT_EQ(hp.saveFileDialog(w, weights), std::nullopt) << "no answer for its kind: cancelled";
  EXPECT_EQ(hp.saveFileDialog(w, network), "f1.net");
  EXPECT_EQ(hp.queuedFileAnswers(), 1u) << "the answer for the output dialog is left over";
  hp.queueOpenFile("any.wts");
  // The count covers open and save answers together: the unused "out" and this one, queued without
  // a kind.
  EXPECT_EQ(hp.queuedFileAnswers(), 2u);
  hp.clearFileAnswers();
  EXPECT_EQ(hp.queuedFileAnswers(), 0u);
  EXPECT_EQ(hp.saveFileDialog(w, network), std::nullopt);
}

// exitProcess must not return to its caller, so here it throws, carrying the status; the test can
// catch it and go on. The other calls leave their traces in fields of the platform.
TEST_F(HeadlessTest, ExitQuitCursorAndHelpAreRecorded) {
  try {
    hp.exitProcess(-1);
    FAIL() << "exitProcess returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, -1);
  }
  // The quit is already posted when run starts, so run comes back with that status and does not
  // hold up the test.
  hp.postQuit(0);
  EXPECT_EQ(hp.run(), 0);
  EXPECT_EQ(hp.quitCode, 0);

  hp.setCursor(Cursor::Wait);
  hp.setCursor(Cursor::Arrow);
  EXPECT_EQ(hp.cursor, Cursor::Arrow);
  EXPECT_EQ(hp.cursorHistory, (std::vector<Cursor>{Cursor::Wait, Cursor::Arrow}));

  hp.help(w, HelpCommand::Keyword, "RPROP");
  EXPECT_TRUE(hp.helpOpen);
  hp.help(w, HelpCommand::Quit);
  EXPECT_FALSE(hp.helpOpen);
  ASSERT_EQ(hp.helpCalls.size(), 2u);
  EXPECT_EQ(hp.helpCalls[0].keyword, "RPROP");
  EXPECT_EQ(hp.helpCalls[1].command, HelpCommand::Quit);
  EXPECT_EQ(hp.platformId(), 2);
}

// Destroying and deleting are two steps. destroy() sends Destroy and takes the window off the
// platform's list, while the object lives on until reset(), which must not remove anything a
// second time.
TEST_F(HeadlessTest, WindowsListAndDestroy) {
  WindowSpec spec{"ORVNetworkView", "Network View", 0, 0, 200, 100, kMenu};
  Recorder r;
  auto view = hp.createWindow(spec, r.proc());
  EXPECT_EQ(hp.windows().size(), 2u);
  EXPECT_EQ(hp.find("ORVNetworkView"), view.get());
  // The ticks start from the menu table for each window, whatever was done to another window with
  // the same menu.
  EXPECT_TRUE(view->isMenuItemChecked(9103));
  view->destroy();
  EXPECT_EQ(r.messages.back().type, MessageType::Destroy);
  EXPECT_EQ(hp.windows().size(), 1u);
  EXPECT_EQ(hp.find("ORVNetworkView"), nullptr);
  view.reset();
  EXPECT_EQ(hp.windows().size(), 1u);
}

// Both kinds of slash end a directory, and so does the colon after a single drive letter. In
// "ab:c" two letters stand before the colon, so it is part of the name; a path ending in a slash
// has an empty title.
TEST(FileTitle, StripsTheDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/xor.trn", "xor.trn"},   {"xor.trn", "xor.trn"},   {"", ""},
      {"C:\\DATA\\XOR.TRN", "XOR.TRN"}, {"C:XOR.TRN", "XOR.TRN"}, {"dir/", ""},
      {"./a b.net", "a b.net"},         {"ab:c", "ab:c"},
  };
  for (auto [path, title] : cases) EXPECT_EQ(fileTitle(path), title) << path;
}

// A 100 MB name made a 100 MB message line, and a NUL cut a message off.
TEST(TextForMessage, EscapesControlsAndCutsLongTextInTheMiddle) {
  const std::string e = "\xc3\xa9";  // one character of two bytes
  // With a limit of 10, eleven letters become the first 3, three dots and the last 4. The limit is
  // held against the text before escaping: the second case has 7 bytes and is not cut, though its
  // escapes make it 19 long.
  const std::pair<std::string, std::string> cases[] = {
      {"xor.trn", "xor.trn"},
      {std::string("a\0b\nc\x1b\x7f", 7), "a\\x00b\\x0ac\\x1b\\x7f"},
      {std::string(10, 'a'), std::string(10, 'a')},
      {std::string(11, 'a'), "aaa...aaaa"},
      {"ab" + e + "cdefghi", "ab...fghi"},  // a cut inside é on the start side steps back
      {"abcdef" + e + "hij", "abc...hij"},  // and on the end side forward
      {"abcdefg" + e + "hi", "abc..." + e + "hi"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(textForMessage(text, 10), shown) << text;
  // Letters of one byte need no stepping at the cuts, so the result fills the default limit
  // exactly.
  EXPECT_EQ(textForMessage(std::string(100000000, 'n')).size(), kMessageTextLimit);
}

// --- Drawing ---

TEST_F(HeadlessTest, RecordingCanvasRecordsOperationsWithTheirState) {
  RecordingCanvas c;
  // Setting a pen, brush, font or clip and moving the position record nothing by themselves; each
  // drawing call stores a copy of the state in force at that moment.
  c.setPen(Color{255, 0, 0});
  c.moveTo({1, 2});
  c.lineTo({10, 2});
  c.lineTo({10, 20});
  c.setBrush(Color{255, 255, 0});
  c.ellipse({0, 0, 14, 14});
  c.setFont(Font{"Arial", 12, 900});
  c.setTextAlign(HAlign::Left, VAlign::Bottom);
  c.setClip({0, 0, 50, 50});
  c.drawText({5, 40}, "0.5");
  c.clearClip();
  c.fill({0, 0, 3, 3}, Color{1, 2, 3});

  // Two lines, the ellipse, the text and the fill, in the order drawn.
  ASSERT_EQ(c.ops.size(), 5u);
  auto lines = c.ofKind(CanvasOpKind::Line);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].from, (Point{1, 2}));
  EXPECT_EQ(lines[0].to, (Point{10, 2}));
  EXPECT_EQ(lines[1].from, (Point{10, 2})) << "a line starts at the last end point";
  EXPECT_EQ(lines[1].pen, (Color{255, 0, 0}));
  EXPECT_EQ(c.ops[2].brush, (Color{255, 255, 0}));
  const CanvasOp& text = c.ops[3];
  EXPECT_EQ(text.text, "0.5");
  EXPECT_EQ(text.font, (Font{"Arial", 12, 900}));
  EXPECT_EQ(text.vAlign, VAlign::Bottom);
  EXPECT_EQ(text.clip, (Rect{0, 0, 50, 50}));
  EXPECT_FALSE(c.ops[4].clip.has_value());
  EXPECT_EQ(c.ops[4].color, (Color{1, 2, 3}));
  EXPECT_EQ(c.textHeight(), 12);
  // A negative font size stands for the same height as its positive value, so -9 measures 9.
  c.setFont(Font{"Arial", -9});
  EXPECT_EQ(c.textHeight(), 9);
  c.setFont(Font{});
  EXPECT_EQ(c.textHeight(), RecordingCanvas::kDefaultTextHeight);
}

TEST_F(HeadlessTest, EveryHandlerStartsWithAFreshCanvasState) {
  // A frame of 208 x 127 leaves a client area of 200 x 100, the size the first Erase must have.
  WindowSpec spec{"ORVNetworkView", "Network View", 0, 0, 208, 127, {}};
  std::vector<Color> brushAtPaint;
  std::unique_ptr<Window> view;
  view = hp.createWindow(spec, [&](Window& self, const Message& m) -> intptr_t {
    Canvas& c = self.canvas();
    if (m.type == MessageType::Paint) {
      c.setBrush(Color{255, 255, 0});
      c.rectangle({0, 0, 4, 4});
    }
    if (m.type == MessageType::User1) {
      c.setPen(Color{0, 255, 0});
      c.ellipse({0, 0, 4, 4});  // the default white brush
      self.repaint();           // a nested handler...
      c.lineTo({5, 5});         // ...leaves this one's pen alone
    }
    return 0;
  });
  auto* v = static_cast<HeadlessWindow*>(view.get());
  v->show();
  v->repaint();
  v->send(Message{MessageType::User1});
  const auto& ops = v->recording().ops;
  // The repaint gives an erase and a rectangle. The User1 message gives an ellipse, then the
  // nested repaint's erase and rectangle, then the line. Showing the window recorded nothing.
  ASSERT_EQ(ops.size(), 6u);
  EXPECT_EQ(ops[0].kind, CanvasOpKind::Erase);
  EXPECT_EQ(ops[0].rect, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(ops[0].color, (Color{255, 255, 255}));
  EXPECT_EQ(ops[1].brush, (Color{255, 255, 0}));
  EXPECT_EQ(ops[2].kind, CanvasOpKind::Ellipse);
  EXPECT_EQ(ops[2].brush, (Color{255, 255, 255}));
  EXPECT_EQ(ops[3].kind, CanvasOpKind::Erase);
  EXPECT_EQ(ops[5].kind, CanvasOpKind::Line);
  EXPECT_EQ(ops[5].pen, (Color{0, 255, 0}));
  // The line starts at the origin, since the handler never moved the position and the nested paint
  // did not disturb it.
  EXPECT_EQ(ops[5].from, (Point{0, 0}));

  v->recording().ops.clear();
  v->setClientSize(500, 400);
  EXPECT_EQ(v->client(), (Rect{0, 0, 500, 400}));
  ASSERT_FALSE(v->recording().ops.empty());
  EXPECT_EQ(v->recording().ops[0].rect, (Rect{0, 0, 500, 400}));
  // The procedure learns the new size before it is asked to paint, so the painting can already use
  // it.
  EXPECT_EQ(v->received.end()[-2].type, MessageType::Size);
  EXPECT_EQ(v->received.back().type, MessageType::Paint);
}

// --- Threads ---

TEST_F(HeadlessTest, SendFromAnotherThreadBlocksUntilTheUiThreadHandlesIt) {
  std::thread::id handledOn;
  int received = 0;
  auto target = hp.createWindow(WindowSpec{"ORVErrorPlot", "Plot", 0, 0, 100, 100, {}},
                                [&](Window&, const Message& m) -> intptr_t {
                                  if (m.type != MessageType::User) return 0;
                                  handledOn = std::this_thread::get_id();
                                  ++received;
                                  // With id 2 the answer is 42, which shows that the procedure's
                                  // own result travels back to the sending thread.
                                  return 40 + m.id;
                                });
  // Atomic because this thread polls it while the worker sets it. The answer can be a plain
  // variable, being read only after join().
  std::atomic<bool> finished{false};
  intptr_t answer = 0;
  std::thread worker([&] {
    answer = target->send(Message{MessageType::User, 2});
    finished = true;
  });
  // The worker cannot finish before the UI thread pumps.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(finished.load());
  // The pumping must come before join(): the worker waits inside send for this thread to handle
  // the message, so joining first would leave each waiting for the other.
  hp.processEventsUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(received, 1);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(HeadlessTest, WindowOperationsFromAWorkerRunOnTheUiThread) {
  std::atomic<bool> finished{false};
  std::string readBack;
  std::thread worker([&] {
    for (int i = 0; i < 200; ++i) {
      w->setText(10, std::to_string(i));
      w->enable(1, i % 2 == 0);
      w->toolbarCheck(555, true);
    }
    // Reading goes through the UI thread as well, after the 200 writes, so it finds the last one,
    // "199". The last pass has an odd i, which leaves button 1 disabled.
    readBack = w->text(10);
    finished = true;
  });
  hp.processEventsUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(readBack, "199");
  EXPECT_FALSE(w->isEnabled(1));
  EXPECT_EQ(rec.commands().size(), 200u) << "each write notified on the UI thread";
}

TEST_F(HeadlessTest, ASendToADestroyedWindowAnswersZero) {
  // The procedure would answer 7 and the variable below starts at -1, so a 0 can only be the reply
  // given for a destroyed window. The Window object itself still exists; only destroy() has run.
  auto target =
      hp.createWindow(WindowSpec{"X", "X", 0, 0, 10, 10, {}}, [](Window&, const Message&) -> intptr_t { return 7; });
  target->destroy();
  intptr_t answer = -1;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    answer = target->send(Message{MessageType::User1});
    finished = true;
  });
  hp.processEventsUntil([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(answer, 0);
}

TEST_F(HeadlessTest, TimersFireFromTheEventPumpAndOnRequest) {
  int ticks = 0;
  auto timed = hp.createWindow(WindowSpec{"T", "T", 0, 0, 10, 10, {}}, [&](Window& self, const Message& m) -> intptr_t {
    // Only ticks of timer 1 are counted, and the third stops the timer from within its own
    // handler.
    if (m.type == MessageType::Timer && m.id == 1 && ++ticks == 3) self.stopTimer(1);
    return 0;
  });
  EXPECT_FALSE(hp.fireTimer(*timed, 1)) << "not started";
  timed->startTimer(1, 1);
  // Fires at once, without waiting for the interval; the pump below supplies the second and third
  // ticks. As the timer is stopped at three, the count cannot run past the value being waited for.
  EXPECT_TRUE(hp.fireTimer(*timed, 1));
  EXPECT_EQ(ticks, 1);
  hp.processEventsUntil([&] { return ticks == 3; });
  EXPECT_FALSE(static_cast<HeadlessWindow&>(*timed).hasTimer(1));
}

}  // namespace
}  // namespace corvalo::test
