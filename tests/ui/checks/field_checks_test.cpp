/*
 * Checks how a number typed into an edit is read, refused or rewritten, and how floats become
 * text. The fixture puts a bare two-edit window on a headless platform; each test sets a text,
 * calls readIntField or readFloatField with a fallback and a range, then looks at the returned
 * value, the edit's new text, the focus and the recorded messages. Messages pile up in the
 * platform, so loops clear them before each read. The last two tests call the formatting helpers
 * directly and need no window.
 */
#include "ui/checks/field_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/platform/headless/headless.h"

namespace corvalo::test {
namespace {

constexpr int kField = 10;
constexpr int kOther = 11;
// The second edit gives the focus somewhere else to be, so that a move to the checked field can be
// seen.
constexpr ControlTemplate kControls[] = {
    {kField, ControlKind::Edit, "", 0, 0, 40, 10},
    {kOther, ControlKind::Edit, "", 0, 12, 40, 10},
};
constexpr DialogTemplate kDialog{"FIELDS", "Fields", 0, 0, 100, 40, "MS Sans Serif", 8, kControls, {}, {}};

class FieldChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    setPlatform(&hp);
    // The handler does nothing, so changes in the window come from the functions under test.
    window = hp.createDialogWindow(kDialog, [](Window&, const Message&) -> intptr_t { return 0; });
    window->show();
    w = static_cast<HeadlessWindow*>(window.get());
  }
  // The global platform pointer must be cleared before hp goes away with the fixture.
  void TearDown() override { setPlatform(nullptr); }

  // Declared before the window so that it is destroyed after it.
  HeadlessPlatform hp;
  std::unique_ptr<Window> window;
  HeadlessWindow* w = nullptr;
};

// Since 7 doubles as the mark for a refusal, no accepted row may expect 7.
struct IntCase {
  const char* typed;
  int32_t expected;  // the kept value 7 means rejected
  const char* shown;
};

TEST_F(FieldChecks, IntegerTextsAcceptedOrRejected) {
  const IntCase cases[] = {
      {"12abc", 12, "12"},     // a number with a tail keeps the number
      {"0abc", 7, "7"},        // a zero with a tail is no number
      {"", 7, "7"},            // empty
      {"abc", 7, "7"},         // no digits
      {"   ", 7, "7"},         // only blanks
      {"  42", 42, "42"},      // leading blanks are skipped
      {"-3", -3, "-3"},        // sign
      {"0", 0, "0"},           // zero alone is a number
      {"-11", 7, "7"},         // below the minimum
      {"2000000001", 7, "7"},  // above the maximum
      {"2000000000", 2000000000, "2000000000"},
      {"00000000000001999", 1, "1"},  // judged by its first 14 characters: 1
  };
  for (const IntCase& c : cases) {
    SCOPED_TRACE(c.typed);
    w->setText(kField, "7");
    w->setText(kField, c.typed);
    hp.messages.clear();
    // The range is -10 to 2000000000: "-11" misses it by one and falls back to 7, while
    // "2000000000" is the bound itself and passes.
    const int32_t got = readIntField(*w, kField, 7, -10, 2000000000);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(w->text(kField), c.shown);
    const bool rejected = c.expected == 7;
    ASSERT_EQ(hp.messages.size(), rejected ? 1u : 0u);
    if (rejected) {
      EXPECT_EQ(hp.messages[0].text, "Enter a value between -10 and 2000000000");
      EXPECT_EQ(hp.messages[0].caption, "Error");
      EXPECT_EQ(hp.messages[0].icon, MessageIcon::Error);
      EXPECT_EQ(hp.messages[0].buttons, MessageButtons::Ok);
      EXPECT_EQ(hp.messages[0].owner, w);
    }
  }
}

struct FloatCase {
  const char* typed;
  bool accepted;
  const char* shown;
};

TEST_F(FieldChecks, FloatTextsAcceptedOrRejected) {
  const FloatCase cases[] = {
      {"0.5x", false, "0.25"},  // any tail rejects
      {"1e-3", true, "0.001"},  // exponent form, shown trimmed
      {"0.5", true, "0.5"},
      {"", false, "0.25"},
      {".", false, "0.25"},
      {"0.5 ", false, "0.25"},  // a trailing blank is a tail too
      {"nan", false, "0.25"},
      {"inf", false, "0.25"},
      {"1e999", false, "0.25"},  // beyond single precision
      {"1.0000001", false, "0.25"},
      {"1", true, "1.0"},
      {"0", true, "0.0"},
      {"0.00000000000001", true, "0.0"},      // read as its first 14 characters: 0
      {"0.123456789012x", true, "0.123457"},  // the 15th character is not looked at
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.typed);
    w->setText(kField, c.typed);
    hp.messages.clear();
    // The fallback 0.25 is typed in no row, so getting another value proves that the text was
    // parsed.
    const float got = readFloatField(*w, kField, 0.25f, 0.0f, 1.0f);
    EXPECT_EQ(w->text(kField), c.shown);
    if (c.accepted) {
      EXPECT_NE(got, 0.25f);
      EXPECT_TRUE(hp.messages.empty());
    } else {
      EXPECT_EQ(got, 0.25f);
      ASSERT_EQ(hp.messages.size(), 1u);
      EXPECT_EQ(hp.messages[0].text, "Enter a value between 0.0 and 1.0");
      EXPECT_EQ(hp.messages[0].caption, "Error");
      EXPECT_EQ(hp.messages[0].icon, MessageIcon::Error);
    }
  }
}

// The float nearest to 0.000001 is slightly smaller, about 0.99999999748e-6. Held against a double
// 0.000001 it would be refused as too small, although the user typed exactly the minimum.
TEST_F(FieldChecks, LearningRateLowerBoundIsComparedInSinglePrecision) {
  w->setText(kField, "0.000001");
  EXPECT_EQ(readFloatField(*w, kField, 0.1f, 0.000001f, 100.0f), 0.000001f);
  EXPECT_EQ(w->text(kField), "0.000001");
  EXPECT_TRUE(hp.messages.empty());

  w->setText(kField, "0.0000001");
  EXPECT_EQ(readFloatField(*w, kField, 0.1f, 0.000001f, 100.0f), 0.1f);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Enter a value between 0.000001 and 100.0");
  EXPECT_EQ(w->text(kField), "0.1");
}

TEST_F(FieldChecks, RejectionFocusesAndSelectsTheField) {
  w->setFocus(kOther);
  w->setText(kField, "x");
  // "x" has no digits, so the fallback 3 is used and the focus must leave kOther.
  readIntField(*w, kField, 3, 0, 5);
  EXPECT_EQ(w->focus(), kField);
  EXPECT_TRUE(w->isAllSelected(kField));

  w->setFocus(kOther);
  w->setText(kField, "4");
  readIntField(*w, kField, 3, 0, 5);
  EXPECT_EQ(w->focus(), kOther);  // an accepted value leaves the focus alone
}

TEST_F(FieldChecks, RangeMessageShowsTrimmedBounds) {
  w->setText(kField, "20");
  // 20 exceeds 10, so the fallback -10 is returned and written to the edit with the same trimming
  // as the bounds.
  EXPECT_EQ(readFloatField(*w, kField, -10.0f, -1000000.0f, 10.0f), -10.0f);
  ASSERT_EQ(hp.messages.size(), 1u);
  EXPECT_EQ(hp.messages[0].text, "Enter a value between -1000000.0 and 10.0");
  EXPECT_EQ(w->text(kField), "-10.0");
}

// Zeros are dropped from the end until one digit is left after the point: "0.100000" stops at
// "0.1", but "100.000000" keeps a zero as "100.0".
TEST(TrimTrailingZeros, KeepsOneDigitAfterThePoint) {
  const std::pair<const char*, const char*> cases[] = {
      {"0.100000", "0.1"},   {"100.000000", "100.0"}, {"0.000000", "0.0"}, {"0.000001", "0.000001"},
      {"12.500000", "12.5"}, {"-10.000000", "-10.0"}, {"0", "0"},  // fewer than two characters: left alone
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    trimTrailingZeros(text);
    EXPECT_EQ(text, out) << in;
  }
}

// Six decimals also hide float noise: 0.1f is really about 0.1000000015, printed as "0.100000" and
// trimmed to "0.1".
TEST(FormatFloat, FormatsLikePercentFThenTrims) {
  EXPECT_EQ(formatFloat(0.1f), "0.1");
  EXPECT_EQ(formatFloat(0.01f), "0.01");
  EXPECT_EQ(formatFloat(100.0f), "100.0");
  EXPECT_EQ(formatFloat(-1000000.0f), "-1000000.0");
  EXPECT_EQ(formatFloat(0.000001f), "0.000001");
  EXPECT_EQ(formatFloat(0.0000004f), "0.0");  // below %f's six decimals
}

}  // namespace
}  // namespace corvalo::test
