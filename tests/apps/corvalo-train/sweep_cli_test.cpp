// corvalo-train --sweep end to end: the grid and its ranked table, refused key lists, shards
// and their merge, the best network, and the Slurm jobs run as their scripts say
// (without a cluster: the cluster itself is slurm_test.sh's).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_fixture.h"

namespace corvalo::test {
namespace {

using CliSweep = Cli;

constexpr const char* kSwept = "TRAINING=RPROP,BATCH MOMENTUM=0,0.9 GAIN=0.1,0.5";

// The lines of a text from the one that starts with `first` on.
std::string from(const std::string& text, const std::string& first) {
  const size_t at = text.find("\n" + first);
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

std::vector<std::vector<std::string>> rows(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    out.push_back(row);
  }
  return out;
}

// Each run is the run of its seed alone on the network file with the combination's
// lines in it; the output is the same whatever runs at once, and the table is ranked.
TEST_F(CliSweep, EveryCombinationRunsAsItsNetworkFileWouldAndIsRanked) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const std::string sweep = std::string("xor.net --sweep '") + kSwept + "' --trials 3 --quiet";
  const Result one = run(sweep + " --jobs 1");
  const Result many = run(sweep + " --jobs 8");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(one.err.empty()) << one.err;
  EXPECT_EQ(one.out, many.out);
  const auto lines = rows(one.out);
  ASSERT_EQ(lines.size(), 1u + 24u + 1u + 2u + 8u) << one.out;  // header, runs, gap, table
  for (size_t r = 0; r < 24; ++r) {
    EXPECT_EQ(lines[1 + r][0], std::to_string(r / 3 + 1)) << one.out;  // combination
    EXPECT_EQ(lines[1 + r][1], std::to_string(r % 3 + 1)) << one.out;  // seed
  }
  // Combination 6 is BATCH, momentum 0, gain 0.5: the trials of a file that says so.
  std::string net = slurp(path("xor.net"));
  write("six.net", net + "[TRAINING] BATCH\r\n[MOMENTUM] 0\r\n[GAIN] 0.5\r\n");
  const Result six = run("six.net --trials 3 --quiet");
  ASSERT_EQ(six.status, 0) << six.err;
  const auto sixLines = rows(six.out);
  for (size_t t = 0; t < 3; ++t) {
    std::vector<std::string> expected = sixLines[1 + t];
    expected.insert(expected.begin(), "6");
    EXPECT_EQ(lines[1 + 15 + t], expected) << one.out << six.out;
  }
  // Ranked by the mean training error (xor.net holds nothing out), lowest first.
  EXPECT_EQ(lines[26], (std::vector<std::string>{"ranked", "by", "mean_rms"}));
  double previous = 0.0;
  for (size_t r = 28; r < lines.size(); ++r) {
    const double meanRms = std::stod(lines[r][5]);
    EXPECT_GE(meanRms, previous) << one.out;
    previous = meanRms;
  }

  // The lines come before the data files: linear outputs standardise a CSV's numeric targets.
  write("d.csv", "x,y\n0,0\n1,30\n2,60\n3,90\n4,120\n");
  const std::string csvNet =
      "[TRAINING] RPROP\r\n[PLOTMEM] 0\r\n[EPOCHS] 50\r\n[LAYERDATA] 1 3 1\r\n[TRAININGFILE] d.csv\r\n[TARGETCOLUMNS] "
      "2\r\n";
  write("csv.net", csvNet);
  write("linear.net", csvNet + "[OUTPUTACTIVATION] LINEAR\r\n");
  const Result swept = run("csv.net --sweep OUTPUTACTIVATION=LINEAR --quiet");
  const Result linear = run("linear.net --trials 1 --quiet");
  ASSERT_EQ(swept.status, 0) << swept.err;
  std::vector<std::string> linearRun = rows(linear.out)[1];
  linearRun.insert(linearRun.begin(), "1");
  EXPECT_EQ(rows(swept.out)[1], linearRun) << swept.out << linear.out;

  // Under cross-validation the held-out error ranks, and JSON gives the same table.
  write("cv.net", net + "[PLOTMEM] 1\r\n");
  const Result cv = run("cv.net --sweep 'GAIN=0.1,0.5' --trials 2 --quiet");
  ASSERT_EQ(cv.status, 0) << cv.err;
  EXPECT_NE(cv.out.find("ranked by mean_testing_rms\n"), std::string::npos) << cv.out;
  const Result json = run("cv.net --sweep 'GAIN=0.1,0.5' --trials 2 --quiet --json");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["ranked_by"], "mean_testing_rms");
  EXPECT_EQ(doc["runs"].size(), 4u);
  ASSERT_EQ(doc["table"].size(), 2u);
  const auto cvRows = rows(from(cv.out, "rank combination"));
  for (size_t r = 0; r < 2; ++r) {
    EXPECT_EQ(doc["table"][r]["combination"].dump(), cvRows[1 + r][1]);
    EXPECT_EQ(doc["table"][r]["settings"], cvRows[1 + r][8]);
    EXPECT_EQ(doc["table"][r]["best_seed"].dump(), cvRows[1 + r][7]);
  }
}

// A KEYS with a value a network file would refuse, or that cannot be swept, stops
// before the first run (nothing on standard output), naming the key and the value.
TEST_F(CliSweep, ABadValueIsRefusedBeforeAnyRun) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"--sweep 'GAIN=0.1,abc'", "--sweep: the value 'abc' of [GAIN] is not a number"},
      {"--sweep 'GAIN=0.1,abc'", "--sweep GAIN=abc is refused; no run was started"},
      {"--sweep 'MOMENTUM=0,1.5'", "--sweep gives [MOMENTUM] the value 1.5."},
      {"--sweep 'TRAINING=RPROP,SGD'", "the value 'SGD' of [TRAINING] is none of PATTERN"},
      {"--sweep 'EPOCHS=0x10'", "the value '0x10' of [EPOCHS] is not a whole number"},
      {"--sweep 'LAYERDATA=2-3-1,2-0-1'", "--sweep gives layer 1 0 neurons"},
      {"--sweep 'LAYERDATA=2-3-1,3-3-1'",
       "--sweep LAYERDATA=3-3-1: the sizes begin with 2 and end with 1, the inputs and outputs of"},
      {"--sweep 'MINWEIGHTS=-1,5 MAXWEIGHTS=1'", "--sweep gives [MINWEIGHTS] 5.0 above [MAXWEIGHTS] 1.0"},
      {"--sweep 'MINWEIGHTS=-1,5 MAXWEIGHTS=1'", "--sweep MINWEIGHTS=5 MAXWEIGHTS=1 is refused"},
      {"--sweep 'GAINS=0.1'", "--sweep GAINS=0.1: GAINS is no key of a network file"},
      {"--sweep 'EPOCHS=10,20' --epochs 5", "--epochs and --sweep EPOCHS=... both set [EPOCHS]"},
      {"--sweep 'GAIN=0.1' --slurm 3 --slurm-dir jobs", "--slurm 3: the sweep has 2 runs, fewer than the shards"},
      {"--sweep 'GAIN=0.1,0.2' --slurm 2 --slurm-dir 'my jobs'",
       "the jobs' #SBATCH lines take no blank or quote in a path"},
      {"--sweep 'GAIN=0.1,0.2' --slurm 2 --slurm-dir jobs --slurm-option --array=3",
       "--slurm-option --array=3: the jobs set --array themselves"},
  };
  for (const auto& c : cases) {
    const Result r = run("xor.net " + c.args + " --trials 2");
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_FALSE(fs::exists(path("jobs")));
  EXPECT_FALSE(fs::exists(path("my jobs")));
  const Result json = run("xor.net --sweep 'GAIN=0.1,abc' --json");
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(nlohmann::json::parse(json.out)["error"]["message"].get<std::string>().find("[GAIN]"), std::string::npos)
      << json.out;
}

// Shards run apart merge to the table (and the JSON) of the whole sweep; the merge
// refuses shards that do not make one sweep.
TEST_F(CliSweep, ShardsMergeToTheWholeSweep) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const std::string sweep = std::string("xor.net --sweep '") + kSwept + "' --trials 2 --quiet";
  const Result whole = run(sweep);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Result wholeJson = run(sweep + " --json");
  ASSERT_EQ(wholeJson.status, 0) << wholeJson.err;
  for (int i = 0; i < 3; ++i) {
    const Result shard = run(sweep + " --json --shard " + std::to_string(i) + "/3");
    ASSERT_EQ(shard.status, 0) << shard.err;
    write(std::string("s") + std::to_string(i) + ".json", shard.out);
    // Runs i, i+3, ... of the 16.
    EXPECT_EQ(nlohmann::json::parse(shard.out)["runs"].size(), i == 0 ? 6u : 5u);
  }
  const Result merged = run("--merge-trials s2.json s0.json s1.json");
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, from(whole.out, "ranked by"));
  const Result mergedJson = run("--merge-trials s0.json s1.json s2.json --json");
  EXPECT_EQ(nlohmann::json::parse(mergedJson.out), nlohmann::json::parse(wholeJson.out));

  ASSERT_EQ(run("xor.net --sweep 'GAIN=0.1,0.5' --trials 2 --quiet --json --shard 1/3").status, 0);
  write("other.json", slurp(path("stdout.txt")));
  nlohmann::json cut = nlohmann::json::parse(slurp(path("s1.json")));
  cut["runs"].erase(cut["runs"].size() - 1);
  write("cut.json", cut.dump());
  nlohmann::json moved = nlohmann::json::parse(slurp(path("s1.json")));
  moved["runs"][0]["seed"] = 1;  // combination 1, seed 1: run 0, of shard 0
  write("moved.json", moved.dump());
  write("trials.json", R"({"trials": [{"seed": 1, "epochs": 5, "stop": "tolerance", "rms": 0.1}]})");
  const struct {
    std::string files;
    std::string message;
  } refused[] = {
      {"s0.json s2.json", "shard 1 of 3 is missing: merge every shard of the sweep"},
      {"s0.json s1.json s1.json s2.json", "s1.json and s1.json are both shard 1 of 3"},
      {"s0.json other.json s2.json",
       "other.json is a shard of another sweep than s0.json (its \"combinations\" differs)"},
      {"s0.json cut.json s2.json", "cut.json holds 4 of the 5 runs of its shard: it was cut short"},
      {"s0.json moved.json s2.json", "moved.json: run 1 is no run of shard 1 or is given twice"},
      {"s0.json trials.json", "trials.json holds no shard of a sweep"},
  };
  for (const auto& c : refused) {
    const Result r = run("--merge-trials " + c.files);
    EXPECT_EQ(r.status, 1) << c.files;
    EXPECT_EQ(r.out, "") << c.files;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.files << "\n" << r.err;
  }
}

// --save-best writes the best combination's network file and the weights its best
// seed gives that network alone.
TEST_F(CliSweep, SaveBestWritesTheBestRunsNetwork) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  const Result r = run("xor.net --sweep 'TRAINING=RPROP,BATCH GAIN=0.1,0.5' --trials 2 --quiet --save-best best.net");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto table = rows(from(r.out, "rank combination"));
  ASSERT_GE(table.size(), 2u) << r.out;
  const std::string seed = table[1][7];
  const std::string settings = table[1][8] + " " + table[1][9];
  EXPECT_NE(r.out.find("saved combination " + table[1][1] + ", seed " + seed + ": best.net and best.wts"),
            std::string::npos)
      << r.out;
  // The same network from a file of those settings and the seed alone.
  std::string lines = slurp(path("xor.net"));
  std::istringstream pairs(settings);
  for (std::string pair; pairs >> pair;)
    lines.append("[")
        .append(pair.substr(0, pair.find('=')))
        .append("] ")
        .append(pair.substr(pair.find('=') + 1))
        .append("\r\n");
  write("alone.net", lines);
  ASSERT_EQ(run("alone.net --seed " + seed + " --quiet --save-weights alone.wts").status, 0);
  EXPECT_EQ(slurp(path("best.wts")), slurp(path("alone.wts")));
  const std::string best = slurp(path("best.net"));
  EXPECT_NE(best.find("[WEIGHTSFILE] best.wts\r\n"), std::string::npos) << best;
  EXPECT_NE(best.find("[TRAINING]  " + table[1][8].substr(9) + "\t"), std::string::npos) << best;
}

// --html: the table as the sweep printed it and an error plot for the best seed of each
// of the three best combinations, its points those of the run's error history.
TEST_F(CliSweep, HtmlReportHoldsTheTableAndTheBestRunsCurves) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  write("cv.net", slurp(path("xor.net")) + "[PLOTMEM] 1\r\n[EPOCHS] 300\r\n");
  const Result r = run(std::string("cv.net --sweep '") + kSwept + "' --trials 2 --quiet --html r.html");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = slurp(path("r.html"));
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<pre>" + from(r.out, "ranked by") + "</pre>"), std::string::npos) << page;
  const auto table = rows(from(r.out, "rank combination"));
  size_t plots = 0;
  for (size_t at = page.find("<h3>"); at != std::string::npos; at = page.find("<h3>", at + 1)) ++plots;
  EXPECT_EQ(plots, 3u);
  EXPECT_NE(page.find("<h3>1. combination " + table[1][1] + ": " + table[1][8] + " " + table[1][9] + " " +
                      table[1][10] + ", seed " + table[1][7] + "</h3>"),
            std::string::npos)
      << page;
  // The best run's history, from the run alone.
  std::string net = slurp(path("cv.net"));
  for (size_t k = 8; k <= 10; ++k)
    net.append("[")
        .append(table[1][k].substr(0, table[1][k].find('=')))
        .append("] ")
        .append(table[1][k].substr(table[1][k].find('=') + 1))
        .append("\r\n");
  write("alone.net", net);
  ASSERT_EQ(run("alone.net --seed " + table[1][7] + " --quiet --save-history h.csv").status, 0);
  const size_t entries = lines(slurp(path("h.csv"))) - 1;
  const size_t first = page.find("<polyline class=\"training\"");
  ASSERT_NE(first, std::string::npos);
  const std::string points = page.substr(first, page.find("/>", first) - first);
  EXPECT_EQ(static_cast<size_t>(std::count(points.begin(), points.end(), ',')), entries) << points;
  EXPECT_NE(page.find("<polyline class=\"testing\""), std::string::npos);
}

// The jobs of --slurm, run as Slurm would run them (each task with its
// SLURM_ARRAY_TASK_ID, then the merge), give the table of the sweep run in one process;
// every path in them is absolute.
TEST_F(CliSweep, SlurmJobsGiveTheTableOfTheSweep) {
  for (const char* f : {"xor.net", "xor.trn", "xor.tst"}) example(f);
  fs::create_directory(path("run"));
  const std::string sweep = std::string("--sweep '") + kSwept + "' --trials 2";
  const Result whole = run("xor.net " + sweep + " --quiet");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const Result jobs =
      run("../xor.net " + sweep + " --slurm 3 --slurm-dir ../jobs --slurm-option '--partition=x --time=9'", "run");
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  EXPECT_EQ(jobs.out, "16 runs in 3 shards: submit them with " + full("jobs/submit.sh") + "\n");
  const std::string shard = slurp(path("jobs/shard.sbatch"));
  const std::vector<std::string> expected = {"#SBATCH --array=0-2\n", "#SBATCH --partition=x\n", "#SBATCH --time=9\n",
                                             "#SBATCH --output=" + full("jobs/shard-%a.log") + "\n",
                                             " '" + full("xor.net") + "' --sweep "};
  for (const std::string& line : expected) EXPECT_NE(shard.find(line), std::string::npos) << line << "\n" << shard;
  struct stat st {};
  ASSERT_EQ(stat(path("jobs/submit.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_NE(slurp(path("jobs/submit.sh")).find("--dependency=afterok:\"$array\" '" + full("jobs/merge.sbatch") + "'"),
            std::string::npos);

  for (int i = 0; i < 3; ++i) {
    const std::string cmd =
        "cd / && SLURM_ARRAY_TASK_ID=" + std::to_string(i) + " sh " + quote(full("jobs/shard.sbatch"));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << i;
  }
  ASSERT_EQ(std::system(("cd / && sh " + quote(full("jobs/merge.sbatch"))).c_str()), 0);
  EXPECT_EQ(slurp(path("jobs/sweep.txt")), from(whole.out, "ranked by"));
  EXPECT_EQ(nlohmann::json::parse(slurp(path("jobs/sweep.json")))["runs"].size(), 16u);
  // Outputs of that sweep are not taken for the next one's.
  const Result again = run("xor.net " + sweep + " --slurm 3 --slurm-dir jobs");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("holds sweep.txt of an earlier sweep"), std::string::npos) << again.err;
}

}  // namespace
}  // namespace corvalo::test
