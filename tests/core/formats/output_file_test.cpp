// The output file, and the out-of-memory exit of the loaders.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/formats/text_writer.h"
#include "panel_fixture.h"
#include "ui/desktop/out_of_memory.h"

namespace corvalo::test {
namespace {

// What the file must hold: the network's outputs for each pattern, each followed by a
// space, CR LF after each pattern.
std::string expectedOutput(NeuralNet& net, const PatternSet& set, int outputs) {
  // The expected text is recomputed from the network and formatted here, so the tests pin the
  // layout and the values without stored numbers. A pattern with outputs a, b and c becomes "a b c
  // " and CR LF, with the space kept after the last value.
  std::string text;
  std::vector<float> out(static_cast<size_t>(outputs));
  for (uint32_t p = 0; p < set.count; ++p) {
    net.computeOutputs(set.inputs[p], out.data());
    for (float v : out) text += formatGeneral(v) + " ";
    text += "\r\n";
  }
  return text;
}

class OutputFile : public PanelTest {
 protected:
  // The order matters: the network is built from the sizes that setTopology stores, and the
  // testing reader compares the file's input count with those sizes and reserves room for their
  // output count. A failing ASSERT here ends only this helper, not the test that called it.
  void load(std::vector<int32_t> topology) {
    setTopology(topology);
    buildNetwork();
    ASSERT_TRUE(readTestingFile(session, dir.write("x.tst", kXorTesting)));
  }
};

TEST_F(OutputFile, OneLinePerPatternOneValueAndSpacePerOutput) {
  load({2, 2, 1});
  const std::string path = dir.path("x.out");
  hp.cursorHistory.clear();
  ASSERT_TRUE(saveFile(session, FileKind::Output, path));
  const std::string text = readAll(path);
  EXPECT_EQ(text, expectedOutput(*network, testingSet, 1));
  // The four XOR patterns with one output each give four line ends and four spaces.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 4);
  // The outputs stay in the testing set.
  std::vector<float> out(1);
  // Pattern 3 is computed again into a separate buffer, so the comparison shows that saving stored
  // the network's result in the set and not just in the file.
  network->computeOutputs(testingSet.inputs[3], out.data());
  EXPECT_EQ(testingSet.outputs[3][0], out[0]);
}

TEST_F(OutputFile, ThreeOutputsAndAStableRewrite) {
  load({2, 4, 3});
  const std::string path = dir.path("x.out");
  ASSERT_TRUE(writeOutputFile(session, path));
  const std::string first = readAll(path);
  EXPECT_EQ(first, expectedOutput(*network, testingSet, 3));
  // Four patterns of three outputs, each value with its own space, make 12.
  EXPECT_EQ(std::count(first.begin(), first.end(), ' '), 12);
  ASSERT_TRUE(writeOutputFile(session, path));
  EXPECT_EQ(readAll(path), first) << "the network did not change in between";
  // The two entries are x.tst from load and x.out, so the second write replaced the file and left
  // nothing else beside it.
  EXPECT_EQ(dir.entryCount(), 2u);
}

TEST_F(OutputFile, UnwritableFileFails) {
  load({2, 2, 1});
  hp.cursorHistory.clear();
  EXPECT_FALSE(writeOutputFile(session, dir.path("no/dir/x.out")));
  EXPECT_TRUE(hp.messages.empty()) << "the caller reports it";
}

TEST_F(OutputFile, NetworkThatDoesNotFitTheVectorsIsRefused) {
  load({2, 2, 1});
  // The testing vectors were read for 2 inputs and 1 output. A network of 5 inputs would read past
  // the end of each input vector, and the one of 4 outputs below would write past the end of each
  // output vector.
  settings.layerSizes[0] = 5;
  buildNetwork();
  EXPECT_FALSE(writeOutputFile(session, dir.path("a.out")));
  settings.layerSizes[0] = 2;
  settings.layerSizes[2] = 4;
  buildNetwork();
  EXPECT_FALSE(writeOutputFile(session, dir.path("b.out")));
  network.reset();
  EXPECT_FALSE(writeOutputFile(session, dir.path("c.out")));
  // The one entry is the x.tst that load wrote; the refusals come before a file is created.
  EXPECT_EQ(dir.entryCount(), 1u) << "no file written";
}

// ---- out of memory ------------------------------------------------------------------

TEST_F(PanelTest, OutOfMemoryExitShowsTheBoxRunsThePromptsAndExits) {
  int prompts = 0;
  // The callback captures a local by reference, so it is taken out again below before that local
  // goes out of scope.
  setOutOfMemoryPrompts([&] {
    EXPECT_EQ(hp.messages.size(), 1u) << "the box comes first";
    ++prompts;
  });
  try {
    outOfMemoryExit(owner);
    ADD_FAILURE() << "outOfMemoryExit returned";
  } catch (const HeadlessExit& e) {
    EXPECT_EQ(e.status, -1);
  }
  setOutOfMemoryPrompts(nullptr);
  EXPECT_EQ(prompts, 1);
  const ShownMessage& m = onlyMessage();
  EXPECT_EQ(m.text,
            "       Not enough memory for this operation!     \n"
            "              Corvalo will now exit.             \n"
            "Try a smaller network or close other applications.");
  EXPECT_EQ(m.caption, "ERROR");
  EXPECT_EQ(m.icon, MessageIcon::Error);
  EXPECT_EQ(m.owner, owner);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVALO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVALO_SANITIZED 1
#endif
#endif

#ifndef CORVALO_SANITIZED
// Virtual memory in use now, from /proc.
long long addressSpaceInUse() {
  // The file is read word by word until the label turns up; the number after it is in kB, hence
  // the factor 1024. Without the label the result is -1, which the child turns into exit status 3.
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmSize:") {
      long long kb;
      in >> kb;
      return kb * 1024;
    }
  }
  return -1;
}
#endif

// They took the out-of-memory exit, which ends the program over one data file: they are
// refused with their pattern count, and the program goes on.
TEST_F(PanelTest, PatternsBeyondTheMemoryLeftAreRefusedByTheirCount) {
#ifdef CORVALO_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves the address space this test limits";
#else
  // One pattern of 1000000 inputs and outputs needs 8 MB; the child gets far less.
  std::string content = "[INPUTS] 1000000\n[OUTPUTS] 1000000\n";
  // Two million values of two characters each are 4000000 bytes, reserved at once so the string
  // does not grow by repeated copying.
  content.reserve(content.size() + 4000000);
  for (int i = 0; i < 2000000; ++i) content += "1 ";
  const std::string path = dir.write("big.trn", content);
  content.clear();
  content.shrink_to_fit();
  // Output still buffered at the fork would exist in both processes and could be printed twice.
  std::fflush(nullptr);
  // The limit is set in a child because a lowered hard limit stays for the life of an ordinary
  // process and would starve the tests that follow.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long long used = addressSpaceInUse();
    if (used < 0) _exit(3);
    struct rlimit limit;
    // The child may grow by 2 MB, while 2000000 floats of 4 bytes need 8 MB.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(used + 2 * 1024 * 1024);
    setrlimit(RLIMIT_AS, &limit);
    try {
      // The child reports by exit status: 3 for no memory figure, 4 for a load that succeeded, 5
      // for a wrong message or a failed small load, 6 for the out-of-memory exit. _exit leaves
      // without running the test program's own cleanup a second time.
      if (readTrainingFile(session, path)) _exit(4);
      const bool refused = hp.messages.size() == 1 && hp.messages[0].caption == "Invalid # of patterns" &&
                           hp.messages[0].text ==
                               "big.trn contains 1 patterns.\nThe legal range is between 1 and 0\n"
                               "(no more fit into the memory this program can obtain)";
      const std::string small = dir.write("small.trn", "[INPUTS] 2\n[OUTPUTS] 1\n0 1 1\n1 1 0\n");
      _exit(refused && readTrainingFile(session, small) && trainingSet.count == 2 ? 0 : 5);
    } catch (const HeadlessExit&) {
      _exit(6);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "no crash";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace corvalo::test
