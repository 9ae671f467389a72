/*
 * Pins the dialog, toolbar and menu tables of the user interface to literal expected values, so an
 * accidental change to an id, position, command or shortcut fails a test. The tables are read
 * straight from the functions that supply them; no window is created. Dialog tests walk the
 * control list or look up one control by id, while menu tests flatten a nested menu into rows that
 * compare in one step. The tests share no mutable state and can run in any order, but an intended
 * change to a table needs the matching literals here updated too.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "ui/resources/ids.h"
#include "ui/resources/resources.h"

namespace corvalo::test {
namespace {

// Linear search that returns the first match, or null if no control has the id. The result points
// into the template's own list, so it is usable only while that list lives. It can't reveal a
// duplicate id, which is why the first test counts ids separately.
const ControlTemplate* findControl(int id) {
  for (const ControlTemplate& c : netPropsTemplate().controls)
    if (c.id == id) return &c;
  return nullptr;
}

// Counts how often each id occurs, then checks the count and the kind of each expected one. The
// final size check works the other way round and catches ids the table doesn't list.
TEST(NetProps, EveryIdAppearsOnceWithItsKind) {
  const std::map<int, ControlKind> expected = {
      {Id::Online, ControlKind::RadioButton},
      {Id::Batch, ControlKind::RadioButton},
      {Id::Rprop, ControlKind::RadioButton},
      {Id::QuickProp, ControlKind::RadioButton},
      {Id::UseDbd, ControlKind::CheckBox},
      {Id::RandomizePatterns, ControlKind::CheckBox},
      {Id::CrossValidate, ControlKind::CheckBox},
      {Id::PreventSaturation, ControlKind::CheckBox},
      {Id::LearningRateLabel, ControlKind::Label},
      {Id::SaturationLabel, ControlKind::Label},
      {Id::LearningRate, ControlKind::Edit},
      {Id::Momentum, ControlKind::Edit},
      {Id::Tolerance, ControlKind::Edit},
      {Id::Epochs, ControlKind::Edit},
      {Id::ErrorMargin, ControlKind::Edit},
      {Id::PatternClip, ControlKind::Edit},
      {Id::HiddenLayers, ControlKind::Edit},
      {Id::MinWeight, ControlKind::Edit},
      {Id::MaxWeight, ControlKind::Edit},
      {Id::Perturbation, ControlKind::Edit},
      {Id::Saturation, ControlKind::Edit},
      {Id::Inputs, ControlKind::Display},
      {Id::Outputs, ControlKind::Display},
      {Id::TrainingFileDisplay, ControlKind::Display},
      {Id::WeightsFileDisplay, ControlKind::Display},
      {Id::TestingFileDisplay, ControlKind::Display},
      {Id::TrainingPatterns, ControlKind::Display},
      {Id::TestingPatterns, ControlKind::Display},
      {Id::EpochDisplay, ControlKind::Display},
      {Id::RmsErrorDisplay, ControlKind::Display},
      {Id::MaxErrorDisplay, ControlKind::Display},
      {Id::CorrectDisplay, ControlKind::Display},
      {Id::PercentDisplay, ControlKind::Display},
      {Id::Randomize, ControlKind::PushButton},
      {Id::Perturb, ControlKind::PushButton},
      {Id::TrainingData, ControlKind::PushButton},
      {Id::LoadWeights, ControlKind::PushButton},
      {Id::SaveWeights, ControlKind::PushButton},
      {Id::TestingData, ControlKind::PushButton},
      {Id::Train, ControlKind::DefaultPushButton},
      {Id::Stop, ControlKind::PushButton},
      {Id::Test, ControlKind::PushButton},
      {Id::StatusProgress, ControlKind::ProgressBar},
      {Id::StatusText, ControlKind::Display},
  };
  // Controls with kNoId are left out because several may share it, and counting it would add one
  // extra key to the final size.
  std::map<int, int> seen;
  for (const ControlTemplate& c : netPropsTemplate().controls)
    if (c.id != kNoId) ++seen[c.id];
  // The five edits and five labels use consecutive ids, so k = 0 to 4 is added to the first id of
  // each run. Renumbering one of them breaks this arithmetic. Reading a missing id through []
  // inserts it with count 0, so it fails the comparison here but still adds to the map's size.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(seen[Id::Hidden1 + k], 1) << "hidden edit " << k;
    EXPECT_EQ(seen[Id::Hidden1Label + k], 1) << "hidden label " << k;
  }
  for (auto [id, kind] : expected) {
    EXPECT_EQ(seen[id], 1) << id;
    const ControlTemplate* c = findControl(id);
    // ASSERT ends the test here, since the next line dereferences c; the EXPECT checks let the
    // loop go on and report further ids.
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(c->kind, kind) << id;
  }
  // The 10 stands for the five hidden edits and five hidden labels, which are not in the table: 44
  // entries plus 10 gives 54 distinct ids.
  EXPECT_EQ(seen.size(), expected.size() + 10) << "no stray ids";
}

TEST(NetProps, DisabledControlsAndTheMethodGroup) {
  std::set<int> disabled, groupStarts;
  for (const ControlTemplate& c : netPropsTemplate().controls) {
    if (c.disabled) disabled.insert(c.id);
    if (c.groupStart) groupStarts.insert(c.id);
  }
  // Sets are compared whole, so a control that is disabled unexpectedly fails just as one that is
  // unexpectedly enabled. A disabled control without an id would put kNoId in the set and fail
  // too.
  EXPECT_EQ(disabled,
            (std::set<int>{125, 126, 127, 128, 131, 132, 133, 134, Id::SaveWeights, Id::Train, Id::Stop, Id::Test}));
  EXPECT_EQ(groupStarts, (std::set<int>{Id::Online}));
}

TEST(NetProps, ControlsStayInsideThePanelBelowTheToolbar) {
  const DialogTemplate& t = netPropsTemplate();
  EXPECT_STREQ(t.name, "NetProps");
  EXPECT_EQ(t.w, 349);
  EXPECT_EQ(t.h, 249);
  EXPECT_EQ(t.y, 104);
  EXPECT_LT(t.x, 0);
  for (const ControlTemplate& c : t.controls) {
    // Building a std::string from a null pointer is undefined, so controls without text get an
    // empty label in the failure messages.
    const std::string what = c.text ? c.text : "";
    EXPECT_GE(c.y, 16) << what << " is under the toolbar";
    EXPECT_GE(c.x, 0) << what;
    // Touching the edge is allowed: with a width of 349, a control at x = 300 may be up to 49
    // wide.
    EXPECT_LE(c.x + c.w, t.w) << what;
    EXPECT_LE(c.y + c.h, t.h) << what;
    EXPECT_GT(c.w, 0) << what;
    EXPECT_GT(c.h, 0) << what;
  }
  // Each file display sits inside its sunken frame.
  for (int id : {Id::TrainingFileDisplay, Id::WeightsFileDisplay, Id::TestingFileDisplay}) {
    const ControlTemplate* d = findControl(id);
    // The frame is found by kind and geometry, not by id. One sunken display that encloses the
    // file display on all four sides is enough, and shared edges count as inside.
    bool framed = false;
    for (const ControlTemplate& c : t.controls)
      if (c.kind == ControlKind::SunkenDisplay && c.x <= d->x && c.y <= d->y && d->x + d->w <= c.x + c.w &&
          d->y + d->h <= c.y + c.h)
        framed = true;
    EXPECT_TRUE(framed) << id;
  }
}

TEST(Toolbar, OrderStatesAndTooltips) {
  const auto bar = mainToolbar();
  // The size must be right before the loop, which indexes the bar and both arrays up to 13.
  ASSERT_EQ(bar.size(), 14u);
  const int commands[14] = {0, 24331, 24332, 24333, 0, 9102, 9101, 0, 0, 555, 2, 0, 0, 9103};
  const int images[14] = {0, 6, 7, 8, 0, 15, 16, 0, 0, 17, 18, 0, 0, 11};
  for (size_t i = 0; i < 14; ++i) {
    EXPECT_EQ(bar[i].command, commands[i]) << i;
    // Expected true just for 555 and 2, at positions 9 and 10, so entries with command 0 must have
    // it false.
    EXPECT_EQ(bar[i].checkGroup, commands[i] == 555 || commands[i] == 2) << i;
    // Entries with command 0 are checked for position and checkGroup only; their image and enabled
    // values are left open, and the zeros in images are mere fillers.
    if (commands[i] == 0) continue;
    EXPECT_EQ(bar[i].image, images[i]) << i;
    EXPECT_EQ(bar[i].enabled, commands[i] != 555 && commands[i] != 2) << i;
  }
  // The last four rows cover the fallback: a command without a toolbar button gives "Unknown", not
  // null. 24334 and 998 are such cases, being real menu commands.
  const std::pair<int, const char*> tips[] = {
      {24331, "New Network"},
      {24332, "Open Network"},
      {24333, "Save Network"},
      {9102, "View Training Error"},
      {9101, "View Network"},
      {555, "Train Network"},
      {2, "Stop Training Network"},
      {9103, "Help"},
      {0, "Unknown"},
      {24334, "Unknown"},
      {998, "Unknown"},
      {-1, "Unknown"},
  };
  for (auto [command, tip] : tips) EXPECT_STREQ(toolbarTooltip(command), tip) << command;
}

TEST(Menus, Orv32AndNetMenu) {
  // Turns a menu into (text, command) rows in display order. A title gets -1 to set it apart from
  // items, and null text becomes "-". Submenu rows follow their parent with ">" in front, so "Open
  // &Recent" is followed by ">&Clear" with 24373. Only one submenu level is followed.
  auto flatten = [](std::span<const Menu> menu) {
    std::vector<std::pair<std::string, int>> items;
    for (const Menu& m : menu) {
      items.emplace_back(m.title, -1);
      for (const MenuItem& i : m.items) {
        items.emplace_back(i.text ? i.text : "-", i.command);
        if (i.submenu != nullptr)  // its items follow, marked ">"
          for (const MenuItem& s : i.submenu->items)
            items.emplace_back(std::string(">") + (s.text ? s.text : "-"), s.command);
      }
    }
    return items;
  };
  using Items = std::vector<std::pair<std::string, int>>;
  // The original items keep their places and commands; new ones come after them, items
  // that open a dialog end in "...", the run buttons' items have the buttons' ids.
  EXPECT_EQ(flatten(orv32Menu()), (Items{{"&File", -1},
                                         {"&New Network", 24331},
                                         {"&Open Network...", 24332},
                                         {"&Save Network", 24333},
                                         {"Save Network &as...", 24334},
                                         {"&Export ONNX...", 24361},
                                         {"Export &C Source...", 24362},
                                         {"-", 0},
                                         {"E&xit", 24338},
                                         {"-", 0},
                                         {"Open &Recent", 0},
                                         {">", 24351},
                                         {">-", 0},
                                         {">&Clear", 24373},
                                         {"-", 0},
                                         {"New Network &from CSV...", 24374},
                                         {"&View", -1},
                                         {"&Network", 9101},
                                         {"&Error Plot", 9102},
                                         {"&Report", 9109},
                                         {"&Decision Surface", 9110},
                                         {"-", 0},
                                         {"&Classic Appearance", 24371},
                                         {"&Advanced", -1},
                                         {"&DBD Parameters...", 9104},
                                         {"&RPROP Parameters...", 9105},
                                         {"&QuickProp Parameters...", 9106},
                                         {"&Keep Best Network", 9107},
                                         {"&Early Stopping...", 9108},
                                         {"&Units and Weight Decay...", 9112},
                                         {"&Help", -1},
                                         {"&Help", 9103},
                                         {"&About...", 24346},
                                         {"&Training", -1},
                                         {"&Train", Id::Train},
                                         {"&Stop", 2},
                                         {"T&est...", 998},
                                         {"&Apply to File...", 24372}}));
  // Command numbers have meaning only within their own menu: 9103 is "&Weights" here but "&Help"
  // in orv32Menu(). One row shows as "-" yet carries command 9120, unlike the other "-" rows,
  // which have 0.
  EXPECT_EQ(flatten(netMenu()), (Items{{"&File", -1},
                                       {"&Close", 24338},
                                       {"Save &Image...", 24339},
                                       {"&View", -1},
                                       {"&Weights", 9103},
                                       {"&Learning Rates", 9104},
                                       {"&Hinton Diagram", 9105},
                                       {"-", 0},
                                       {"Hide &Small Weights...", 9106},
                                       {"-", 9120},
                                       {"-", 0},
                                       {"&Fit to Window", 9108},
                                       {"Show &Names", 9109},
                                       {"Zoom &In", 9112},
                                       {"Zoom &Out", 9113},
                                       {"&Color", -1},
                                       {"&Colors...", 9101},
                                       {"-", 0},
                                       {"&Seven Colors", 9110},
                                       {"Con&tinuous Scale", 9111}}));
  // Flattening drops the check marks, so they are tested on the menu itself: index 1 is "&View",
  // where "&Weights" starts checked and "&Learning Rates" does not.
  EXPECT_TRUE(netMenu()[1].items[0].checked);
  EXPECT_FALSE(netMenu()[1].items[1].checked);
  EXPECT_EQ(
      flatten(surfaceMenu()),
      (Items{{"&File", -1}, {"&Close", 9301}, {"Save &Image...", 9302}, {"&View", -1}, {"Show &Patterns", 9303}}));
  EXPECT_TRUE(surfaceMenu()[1].items[0].checked);
  // Index 9 counts items without the title, so it is "Open &Recent", row 10 of the flattened list.
  EXPECT_EQ(orv32Menu()[0].items[9].submenu->items[0].listLength, 4);  // the recent networks
  // Comparing data() tests identity, not equal content: the dialog must refer to the very same
  // menu and toolbar storage, and a copy with the same items would fail.
  EXPECT_EQ(netPropsTemplate().menu.data(), orv32Menu().data());
  EXPECT_EQ(netPropsTemplate().toolbar.data(), mainToolbar().data());
}

TEST(Menus, TheUsualKeysChooseTheCommands) {
  // Maps each command to its shortcut string. Items without keys are skipped, submenu items are
  // not visited, and if two items shared a command the later one would win.
  std::map<int, std::string> keys;
  for (const Menu& m : orv32Menu())
    for (const MenuItem& i : m.items)
      if (i.keys) keys[i.command] = i.keys;
  EXPECT_TRUE(netPropsTemplate().accelerators.empty()) << "Train and Stop have their menu items";
  // Alternative shortcuts for one command share a string, separated by ";". The whole string is
  // compared, so their order matters as well.
  EXPECT_EQ(keys, (std::map<int, std::string>{{24331, "Ctrl+N"},
                                              {24332, "Ctrl+O"},
                                              {24333, "Ctrl+S"},
                                              {24334, "Ctrl+Shift+S"},
                                              {24338, "Ctrl+Q"},
                                              {9103, "F1"},
                                              {555, "F5;Ctrl+T"},
                                              {2, "Esc;Ctrl+."}}));
  const std::map<int, std::string> viewKeys{{24338, "Ctrl+W"}, {9112, "Ctrl++;Ctrl+="}, {9113, "Ctrl+-"}};
  for (const Menu& m : netMenu())
    for (const MenuItem& i : m.items) {
      // Items not listed in viewKeys must have null keys, not an empty string, because
      // EXPECT_STREQ treats those two as different. So 9113 needs "Ctrl+-", while 9103 must have
      // no shortcut here although it has F1 in orv32Menu().
      const auto it = viewKeys.find(i.command);
      EXPECT_STREQ(i.keys, it != viewKeys.end() ? it->second.c_str() : nullptr) << i.text;
    }
}

}  // namespace
}  // namespace corvalo::test
