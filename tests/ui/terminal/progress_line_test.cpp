// The progress line on a terminal and in a log file, on a clock of our own.
#include "ui/terminal/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace corvalo::test {
namespace {

using namespace std::chrono_literals;

// Checks the exact bytes a ProgressLine writes, for a terminal and for a log. The tests pass times
// counted from t0 instead of sleeping, so the intervals are exact. Output goes to a memory stream,
// which written() copies out for comparison.
class Progress : public ::testing::Test {
 protected:
  void SetUp() override { out_ = open_memstream(&buffer_, &size_); }
  void TearDown() override {
    // The stream is closed before its buffer is freed, because fclose still flushes into it.
    if (out_) std::fclose(out_);
    std::free(buffer_);
  }
  std::string written() {
    // A memory stream brings buffer_ and size_ up to date only on a flush or close.
    std::fflush(out_);
    return std::string(buffer_, size_);
  }
  const ProgressLine::Clock::time_point t0 = ProgressLine::Clock::now();
  std::FILE* out_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

TEST_F(Progress, ATerminalLineIsRewrittenInPlaceTenTimesASecondAtMost) {
  ProgressLine line(out_, true);
  line.update("epoch 1", t0);
  line.update("epoch 2", t0 + 50ms);  // too soon: kept for the end
  EXPECT_FALSE(line.due(t0 + 99ms));
  line.update("epoch 3", t0 + 100ms);
  line.update("epoch 4", t0 + 150ms);
  line.finish();
  EXPECT_EQ(written(), "\repoch 1\033[K\repoch 3\033[K\repoch 4\033[K\n");
}

TEST_F(Progress, ALogGetsAPlainLineFirstThenEveryTenSecondsAndAtTheEnd) {
  ProgressLine line(out_, false);
  line.update("epoch 1", t0);
  EXPECT_FALSE(line.due(t0 + 10s - 1ms));
  // Of the updates at 1 s to 24 s, those at 10 s and 20 s are written; their texts say 11 and 21
  // because the number is s + 1.
  for (int s = 1; s < 25; ++s) line.update("epoch " + std::to_string(s + 1), t0 + std::chrono::seconds(s));
  line.update("epoch 30", t0 + 25s);
  line.finish();
  line.finish();  // once only
  EXPECT_EQ(written(), "epoch 1\nepoch 11\nepoch 21\nepoch 30\n");
}

TEST_F(Progress, TheLastStateIsNotWrittenTwiceAndNothingShownWritesNothing) {
  {
    ProgressLine line(out_, false);
    line.update("loading: 100 %", t0);
    line.finish();
  }
  {
    ProgressLine quiet(out_, true);
    quiet.finish();
  }
  EXPECT_EQ(written(), "loading: 100 %\n");
}

}  // namespace
}  // namespace corvalo::test
