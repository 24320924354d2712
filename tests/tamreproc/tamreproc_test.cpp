// tamreproc on simulated flights: refusals, the plan and run.sh, overrides,
// blocks against one block, Slurm scripts, and the focus of the targets at
// the positions truth.env predicts through report.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "runprog.h"

#ifndef TAMREPROC_SLOW
// Each build compiles exactly one set of tests: the quick checks of planning and refusals when
// this is 0, or the long image-producing runs when it is 1.
#define TAMREPROC_SLOW 0
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// The shared_ptr lets the copy returned by simulate share the directory instead of deleting it
// when the local Flight goes away.
struct Flight {
  std::shared_ptr<TempDir> dir = std::make_shared<TempDir>();
  std::string path(const std::string& n) const { return dir->file(n); }
};

// std::system returns a wait status rather than an exit code, so a comparison with 0 passes only
// for a normal exit with status 0.
int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

Flight simulate(const std::string& settings) {
  Flight f;
  // sarsim writes the flight (rec.zov, raw.iq, truth.env) into the directory, and its console
  // output goes to sarsim.out so that output can be shown on failure.
  const int rc = sh(testsupport::programPath("sarsim") + " out=" + f.dir->path().string() + " " + settings +
                    " > " + f.path("sarsim.out") + " 2>&1");
  EXPECT_EQ(rc, 0) << readFile(f.path("sarsim.out"));
  return f;
}

struct Outcome {
  int status = 0;
  std::string out;
};

// Runs tamreproc in the flight's folder; keys are blank-separated words.
Outcome tamreproc(const Flight& f, const std::string& outDir, const std::string& keys) {
  const std::string log = f.path(outDir + ".txt");
  // The GeoTIFF has tests of its own; here it would only add time.
  std::string words = keys.find("Geocode=") == std::string::npos ? " Geocode=N" : "";
  // Geocode=N is prepended unless the caller sets Geocode, so a caller's Geocode=Y still produces
  // the GeoTIFF.
  std::istringstream in(keys);
  // Each word is single-quoted, so the shell passes stage keys such as dopfor.$NumLooks=0
  // literally instead of expanding $NumLooks.
  for (std::string w; in >> w;) words += " '" + w + "'";
  // The program runs from the flight's folder, so rec.zov, raw.iq and outDir are relative paths,
  // e.g. "cd /tmp/x && .../tamreproc rec.zov raw.iq out Geocode=N 'Plan=Y' > /tmp/x/out.txt 2>&1".
  const int rc = sh("cd " + f.dir->path().string() + " && " + testsupport::programPath("tamreproc") +
                    " rec.zov raw.iq " + outDir + words + " > " + log + " 2>&1");
  // A shell killed by a signal is reported as -1, which never equals the 0 or 1 that the tests
  // expect.
  return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, readFile(log)};
}

// A number of report.json ("key": value on its line) or of a stage table.
double jsonNumber(const std::string& json, const std::string& key) {
  std::smatch m;
  // The regex matches the first "key": number in the text; a miss records a failure and returns 0,
  // so the test continues with that value.
  const std::regex re("\"" + key + "\": (-?[0-9.eE+-]+)");
  if (!std::regex_search(json, m, re)) ADD_FAILURE() << "no " << key;
  return m.size() > 1 ? std::stod(m[1]) : 0;
}
std::string tableValue(const std::string& json, const std::string& key) {
  std::smatch m;
  // A $ in the key is escaped because it is a regex anchor. The value's quotes are optional, so
  // numbers and strings both match. The result joins value and source, e.g. "1.0|user".
  const std::regex re("\\{\"key\": \"" + std::regex_replace(key, std::regex("\\$"), "\\$") + "\", \"value\": \"?([^,\"]*)\"?, \"source\": \"([^\"]*)\"");
  if (!std::regex_search(json, m, re)) ADD_FAILURE() << "no table key " << key;
  return m.size() > 1 ? std::string(m[1]) + "|" + std::string(m[2]) : "";
}
double tableNumber(const std::string& json, const std::string& key) {
  const std::string v = tableValue(json, key);
  // Only the part before '|' is parsed; when the key is absent the empty string makes std::stod
  // throw std::invalid_argument.
  return std::stod(v.substr(0, v.find('|')));
}

struct Truth {
  std::vector<std::pair<double, double>> targets;  // slant range, pulse
  double bandwidth = 0, pulseLength = 0, a2d = 0;
};

Truth readTruth(const Flight& f) {
  Truth t;
  std::ifstream in(f.path("truth.env"));
  std::string line;
  // The first two numbers of a TARGET_n="range pulse ..." line are kept, and a blank must follow
  // the pulse.
  const std::regex target("^TARGET_[0-9]+=\"([0-9.]+) ([0-9.]+) ");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, target)) t.targets.push_back({std::stod(m[1]), std::stod(m[2])});
    // Each substr offset equals the length of its prefix, e.g. 13 for BANDWIDTH_HZ=.
    if (line.rfind("BANDWIDTH_HZ=", 0) == 0) t.bandwidth = std::stod(line.substr(13));
    if (line.rfind("PULSE_LENGTH_S=", 0) == 0) t.pulseLength = std::stod(line.substr(15));
    if (line.rfind("A2D_HZ=", 0) == 0) t.a2d = std::stod(line.substr(7));
  }
  return t;
}

// Holds pinpoint's impulse response widths and peak sidelobe ratios in range and azimuth, and the
// row and column offsets of the measured peak from the prediction.
struct Quality {
  double rngIrw = 0, rngPslr = 0, azIrw = 0, azPslr = 0, dRow = 0, dCol = 0;
};

// Predicts every target's pixel from the truth and report.json, measures it
// with pinpoint; the last entry is the theory.
[[maybe_unused]] std::vector<Quality> measure(const Flight& f, const std::string& outDir) {
  const std::string json = readFile(f.path(outDir + "/report.json"));
  const Truth truth = readTruth(f);
  std::ostringstream targets;
  const double first = jsonNumber(json, "first_range_m"), dr = jsonNumber(json, "range_spacing_m");
  const double off = jsonNumber(json, "range_peak_offset_bins"), k = jsonNumber(json, "az_ref_points_per_m");
  const double ff = jsonNumber(json, "focus_first_range_m"), fdr = jsonNumber(json, "focus_range_spacing_m");
  for (const auto& [range, pulse] : truth.targets) {
    // The row is the fractional range bin of the target, counted from the image's first range at
    // its range spacing.
    const double row = (range - first) / dr;
    const double b = std::floor(row + off + 0.5);
    // b is the focus bin nearest the target after the peak offset, and m is the azimuth reference
    // length in points at that bin's range, rounded half up.
    const double m = std::trunc(k * (ff + b * fdr) + 0.5);
    // The column is the pulse relative to the first pulse, shifted by 0.5(m-1) - trunc(m/2): for m
    // = 101 the shift is 50 - 50 = 0, and for m = 100 it is 49.5 - 50 = -0.5.
    targets << row << " " << (pulse - jsonNumber(json, "first_pulse") + 0.5 * (m - 1)) - std::trunc(m / 2) << "\n";
  }
  writeFile(f.path("targets.txt"), targets.str());
  // The azimuth oversampling is PRF × nominal azimuth resolution / ground speed, the samples per
  // resolution cell. For example, 136.364 Hz × 5 m / 72 m/s gives about 9.47.
  const double osAz = tableNumber(json, "$InputPRF") * tableNumber(json, "$NomAzRes") / tableNumber(json, "$NomGroundSpeed");
  char cmd[2048];
  std::snprintf(cmd, sizeof cmd,
                "%s %s/image.dat 3 %.0f %.0f %.0f targets=%s csv=%s rngwin=%g azwin=%g,%g rngchirp=%g,%g,%g azos=%f "
                "cut=64 > %s 2>&1",
                testsupport::programPath("pinpoint").c_str(), f.path(outDir).c_str(), jsonNumber(json, "detection_code"),
                jsonNumber(json, "columns"), jsonNumber(json, "rows"), f.path("targets.txt").c_str(),
                f.path("q.csv").c_str(), tableNumber(json, "$PulsorWinConstTime"), tableNumber(json, "$WinConstTime"),
                tableNumber(json, "$WinConstFreq"), truth.bandwidth, truth.pulseLength, truth.a2d, osAz,
                f.path("pinpoint.out").c_str());
  EXPECT_EQ(sh(cmd), 0) << readFile(f.path("pinpoint.out"));
  std::vector<Quality> q;
  std::ifstream csv(f.path("q.csv"));
  std::string line;
  // The first line of q.csv is a header.
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> c;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) c.push_back(cell);
    // Padding to 12 cells makes absent trailing columns empty, and num turns an empty cell into 0.
    c.resize(12);
    auto num = [](const std::string& s) { return s.empty() ? 0.0 : std::stod(s); };
    // Columns 4, 5, 7, 8, 10 and 11 are taken in the order of Quality's fields.
    q.push_back({num(c[4]), num(c[5]), num(c[7]), num(c[8]), num(c[10]), num(c[11])});
  }
  return q;
}

// A value of a command file ("$Key    => value" line).
[[maybe_unused]] int64_t tableNumberOf(const std::string& cmd, const std::string& key) {
  std::smatch m;
  // Only an integer followed directly by a newline matches, so a value such as 1.0 or an absent
  // key gives -1.
  if (!std::regex_search(cmd, m, std::regex(std::regex_replace(key, std::regex("\\$"), "\\$") + " +=> (-?[0-9]+)\n")))
    return -1;
  return std::stoll(m[1]);
}

// ---- refusals ----

// Replaces the first `from` after `anchor`.
[[maybe_unused]] void editFile(const std::string& path, const std::string& anchor, const std::string& from,
                               const std::string& to) {
  std::string s = readFile(path);
  // The search starts at the anchor, so the edit lands in the section after it. A missing anchor
  // yields npos, the search then finds nothing, and the ASSERT leaves the file unchanged.
  const size_t pos = s.find(from, s.find(anchor));
  ASSERT_NE(pos, std::string::npos) << from;
  s.replace(pos, from.size(), to);
  writeFile(path, s);
}

#if !TAMREPROC_SLOW
// Each case damages a fresh flight or passes a bad key. It then expects status 1, an ERROR naming
// the cause, and no out/cmd folder, which shows the refusal came before any planning.
TEST(Tamreproc, RefusesBeforeRunningAndNamesTheCause) {
  struct Case {
    const char* what;
    std::function<void(const Flight&)> spoil;
    std::string keys, expect;
  };
  const std::vector<Case> cases = {
      {"header key missing", [](const Flight& f) { editFile(f.path("rec.zov"), "// HBR 3", "Pulse Bandwidth:", "Pulse Bndwidth:"); },
       "", "lacks the key \"Pulse Bandwidth\""},
      {"raw file cut short", [](const Flight& f) { fs::resize_file(f.path("raw.iq"), fs::file_size(f.path("raw.iq")) - 2); },
       "", "need 524288"},
      {"raw line header not in the file", [](const Flight&) {}, "RawHeader=16", "16 header and 0 footer bytes"},
      {"channel not recorded", [](const Flight&) {}, "Radar=A", "channel RADAR_A_HBR3 is not in the recording"},
      {"unknown key", [](const Flight&) {}, "Colour=blue", "parameter Colour=blue unknown"},
      {"unknown stage key", [](const Flight&) {}, "dopfor.$Colour=1", "dopfor has no key $Colour"},
      {"submoc without full swath", [](const Flight&) {}, "FullSwath=N Submoc=Y", "Submoc=Y needs full-swath"},
      {"submoc on byte lines", [](const Flight&) {}, "Submoc=Y pulsor.$OutputDataType=0", "Submoc=Y needs float"},
      {"navigation fit of minutes", [](const Flight&) {}, "NavFit=900", "NavFit=900: 0 to 600 seconds"},
  };
  for (const auto& c : cases) {
    // A new flight for every case keeps one case's damaged files from reaching the next.
    const Flight f = simulate("scene=vhf pulses=1024");
    c.spoil(f);
    const Outcome r = tamreproc(f, "out", c.keys);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find("ERROR"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(fs::exists(f.path("out/cmd"))) << c.what;
  }
}

TEST(Tamreproc, EarlierRunNeedsOverwrite) {
  const Flight f = simulate("scene=vhf pulses=1024");
  // The first plan fills out, so the second run into the same folder must be refused until
  // Overwrite=Y.
  ASSERT_EQ(tamreproc(f, "out", "Plan=Y").status, 0);
  const Outcome again = tamreproc(f, "out", "Plan=Y");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("holds an earlier run"), std::string::npos) << again.out;
  EXPECT_EQ(tamreproc(f, "out", "Plan=Y Overwrite=Y").status, 0);
}

TEST(Tamreproc, FailedStageEndsTheRunWithItsLog) {
  const Flight f = simulate("scene=vhf pulses=1024");
  // $NumLooks=0 makes dopfor fail, and the run must stop there with dopfor's log tail and no
  // "done" line or image.
  const Outcome r = tamreproc(f, "out", "dopfor.$NumLooks=0");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR - dopfor failed (status 1); the end of its log"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("TAMREPROC done"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(f.path("out/image.png")));
}

TEST(Tamreproc, NoMotionWarnsAndRunsWithoutCompensation) {
  const Flight f = simulate("scene=vhf pulses=1024");
  std::string rec = readFile(f.path("rec.zov"));
  // Every "Sync IDA" is renamed, which hides the motion records. The search restarts from the
  // beginning each time and ends because "Sync IDX" no longer matches.
  for (size_t p; (p = rec.find("Sync IDA")) != std::string::npos;) rec.replace(p, 8, "Sync IDX");
  writeFile(f.path("rec.zov"), rec);
  const Outcome r = tamreproc(f, "out", "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING - no motion records"), std::string::npos) << r.out;
  // Without motion records pulsor's command file must set $TrakelFlg to N, and no KML is written.
  EXPECT_TRUE(std::regex_search(readFile(f.path("out/cmd/pulsor.cmd")), std::regex("\\$TrakelFlg +=> N\n")));
  EXPECT_TRUE(fs::exists(f.path("out/image.dat")));
  EXPECT_FALSE(fs::exists(f.path("out/image.kml")));
}

#endif

// ---- the plan ----

#if TAMREPROC_SLOW
TEST(Tamreproc, PlanThenRunShByHandGivesTheSameImage) {
  const Flight f = simulate("scene=vhf pulses=1024 cross=2 crosscycles=1");
  // Plan=Y writes the command files and run.sh but no image.
  ASSERT_EQ(tamreproc(f, "plan", "Plan=Y").status, 0);
  EXPECT_FALSE(fs::exists(f.path("plan/image.dat")));
  for (const char* n : {"cmd/pulsor.cmd", "cmd/corner.cmd", "cmd/dopfor.cmd", "cmd/trakel.args", "cmd/motion5.txt"})
    EXPECT_TRUE(fs::exists(f.path(std::string("plan/") + n))) << n;
  // Running run.sh by hand must give byte for byte the image of a normal run into auto.
  ASSERT_EQ(sh("bash " + f.path("plan/run.sh") + " > " + f.path("run.txt") + " 2>&1"), 0) << readFile(f.path("run.txt"));
  const Outcome r = tamreproc(f, "auto", "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(f.path("plan/image.dat")), readFile(f.path("auto/image.dat")));
  for (const char* n : {"image.dat.hdr", "image.png", "image.kml", "report.md", "logs/pulsor.log", "logs/trakel.log"})
    EXPECT_TRUE(fs::exists(f.path(std::string("auto/") + n))) << n;
  // trakel's five columns are navdump's PRI, UTC and INT position.
  std::ifstream five(f.path("auto/cmd/motion5.txt")), text(f.path("auto/motion.txt"));
  std::string a, b;
  // The first line of motion.txt is skipped as a header, so its first data row is compared with
  // motion5.txt's first row.
  std::getline(text, b);
  std::getline(five, a);
  std::getline(text, b);
  std::istringstream fa(a), fb(b);
  std::vector<double> va(5), vb(11);
  for (auto& v : va) fa >> v;
  for (auto& v : vb) fb >> v;
  // Column 0 of both files must match exactly, column 2 of motion5 must match column 5 of
  // motion.txt, and column 4 must match column 7.
  EXPECT_EQ(va[0], vb[0]);
  EXPECT_NEAR(va[2], vb[5], 1e-8);
  EXPECT_NEAR(va[4], vb[7], 1e-4);
}

#endif

#if !TAMREPROC_SLOW
TEST(Tamreproc, OverridesReachTheCommandFilesAndAreMarkedAsTheUsers) {
  const Flight f = simulate("scene=vhf pulses=1024");
  // Stage keys, plain keys and Output=complex must all reach the report with the source "user".
  ASSERT_EQ(tamreproc(f, "out", "Plan=Y pulsor.$PulsorWinConstTime=1.0 AzRes=7.5 RefBin=100 Output=complex").status, 0);
  const std::string json = readFile(f.path("out/report.json"));
  EXPECT_EQ(tableValue(json, "$PulsorWinConstTime"), "1.0|user");
  EXPECT_EQ(tableValue(json, "$NomAzRes"), "7.5|user");
  EXPECT_EQ(tableValue(json, "RefBin"), "100|user");
  // Output=complex shows up as $DetectMethod 0, still marked as the user's.
  EXPECT_EQ(tableValue(json, "$DetectMethod"), "0|user");
  // Values not given by the user come from the recording's header and name the header line they
  // came from.
  EXPECT_EQ(tableValue(json, "A2DFreq"), "12000000|header: RADAR B Sampling Rate");
  EXPECT_NE(readFile(f.path("out/cmd/pulsor.cmd")).find("$PulsorWinConstTime          => 1.0\n"), std::string::npos);
}

// With motion: trakel's look angle from the ellipsoid normal, its fit over
// 4.7 s of records (a record every 4 pulses at 136.364 pulses per second: 161),
// and submoc between corner and dopfor; each can be turned off.
TEST(Tamreproc, MotionCompensationBeyondFirstOrderIsOnByDefault) {
  // The cross-track motion makes trakel's fit, EllNormal and submoc appear in the plan.
  const Flight f = simulate("scene=vhf pulses=1024 cross=2 crosscycles=1");
  ASSERT_EQ(tamreproc(f, "on", "Plan=Y").status, 0);
  const std::string args = readFile(f.path("on/cmd/trakel.args")), run = readFile(f.path("on/run.sh"));
  // 161 records follow from 4.7 s × 136.364 pulses/s / 4 pulses per record, about 160.2, which
  // rounds up to 161.
  for (const char* a : {"EllNormal=Y", "FitS=161", "FitDeg=5", "DevF=deviations.bin"})
    EXPECT_NE(args.find(a), std::string::npos) << a << "\n" << args;
  EXPECT_NE(run.find("\"$BIN/submoc\" pulses.cor pulses-sm.cor DevF=deviations.bin"), std::string::npos) << run;
  // Submoc's output pulses-sm.cor must become dopfor's input, and the report marks Submoc as a
  // default tied to FullSwath.
  EXPECT_TRUE(std::regex_search(readFile(f.path("on/cmd/dopfor.cmd")), std::regex("\\$InputFileName +=> pulses-sm.cor\n")));
  EXPECT_EQ(tableValue(readFile(f.path("on/report.json")), "Submoc"), "Y|default: with FullSwath");

  // NavFit=0, Submoc=N and trakel.EllNormal=N each switch off one part, which leaves no FitS, no
  // submoc step and dopfor reading pulses.cor.
  ASSERT_EQ(tamreproc(f, "off", "Plan=Y NavFit=0 Submoc=N trakel.EllNormal=N").status, 0);
  const std::string offArgs = readFile(f.path("off/cmd/trakel.args"));
  EXPECT_NE(offArgs.find("EllNormal=N"), std::string::npos) << offArgs;
  EXPECT_EQ(offArgs.find("FitS="), std::string::npos) << offArgs;
  EXPECT_EQ(readFile(f.path("off/run.sh")).find("submoc"), std::string::npos);
  EXPECT_TRUE(std::regex_search(readFile(f.path("off/cmd/dopfor.cmd")), std::regex("\\$InputFileName +=> pulses.cor\n")));
}

#endif

// ---- blocks ----

#if TAMREPROC_SLOW
TEST(Tamreproc, BlocksGiveTheSingleBlockImage) {
  const Flight f = simulate("scene=curv pulses=2048");
  for (const char* rcc : {"RCC=8", "RCC=0"}) {
    // rcc[4] is the character after "RCC=", so the folders are one8/three8 and one0/three0.
    const std::string one = std::string("one") + rcc[4], three = std::string("three") + rcc[4];
    ASSERT_EQ(tamreproc(f, one, rcc).status, 0);
    const Outcome r = tamreproc(f, three, std::string(rcc) + " Blocks=3");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(f.path(three + "/cmd/pulsor-2.cmd")));
    // Blocks in order over the 512 bins, sharing the work: a far block's
    // longer references make it hold fewer bins, but not much fewer.
    int64_t next = 0, firstBins = 0, lastBins = 0;
    for (int k = 0; k < 3; ++k) {
      const std::string d = readFile(f.path(three + "/cmd/dopfor-" + std::to_string(k) + ".cmd"));
      // Each dopfor block must start where the previous one ended, with every range origin at bin
      // 0.
      EXPECT_EQ(tableNumberOf(d, "$StartProcessRngBin"), next) << d;
      const int64_t bins = tableNumberOf(d, "$RngBinsToProcess");
      next += bins;
      (k == 0 ? firstBins : lastBins) = bins;
      EXPECT_EQ(tableNumberOf(d, "$RngOriginBin"), 0) << d;
    }
    // Three blocks must cover all 512 bins. The first block may hold more bins than the last, but
    // less than 1.5 times as many.
    EXPECT_EQ(next, 512);
    EXPECT_GE(firstBins, lastBins);
    EXPECT_LT(firstBins, lastBins * 3 / 2);
    for (const char* n : {"/pulses.pls", "/pulses.cor", "/image.dat"})
      EXPECT_TRUE(readFile(f.path(one + n)) == readFile(f.path(three + n))) << rcc << n;
  }
  // Blocks of about 32 bins, shorter than a curvature batch (64): the batch shrinks
  // to the block, the bytes stay.
  const Outcome r = tamreproc(f, "sixteen", "RCC=8 Blocks=16");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string d15 = readFile(f.path("sixteen/cmd/dopfor-15.cmd"));
  EXPECT_LT(tableNumberOf(d15, "$RngBinsToProcess"), 64) << d15;
  // The batch size must shrink to the block's bins.
  EXPECT_EQ(tableNumberOf(d15, "$RngCurvBatchSize"), tableNumberOf(d15, "$RngBinsToProcess")) << d15;
  // The comparison is with one8 because this run also uses RCC=8.
  EXPECT_TRUE(readFile(f.path("one8/image.dat")) == readFile(f.path("sixteen/image.dat")));
}

TEST(Tamreproc, ParallelJobsEqualTheSameBlocksRunInTurn) {
  const Flight f = simulate("scene=curv pulses=2048 cross=1 crosscycles=1");
  ASSERT_EQ(tamreproc(f, "seq", "Blocks=2").status, 0);
  // Jobs=2 must run the same blocks through GNU parallel and give the image of Blocks=2 run in
  // turn, which in turn equals the single-block image.
  const Outcome par = tamreproc(f, "par", "Jobs=2");
  ASSERT_EQ(par.status, 0) << par.out;
  EXPECT_NE(readFile(f.path("par/run.sh")).find("parallel --will-cite -j 2"), std::string::npos);
  EXPECT_TRUE(readFile(f.path("seq/image.dat")) == readFile(f.path("par/image.dat")));
  ASSERT_EQ(tamreproc(f, "one", "").status, 0);
  EXPECT_TRUE(readFile(f.path("one/image.dat")) == readFile(f.path("par/image.dat")));
}

#endif

#if !TAMREPROC_SLOW
TEST(Tamreproc, StatefulPulsorFiltersKeepOneBlock) {
  const Flight f = simulate("scene=vhf pulses=1024");
  // With $LmsFlg=Y, pulsor must stay one block (no pulsor-1.cmd) while corner still splits.
  const Outcome r = tamreproc(f, "out", "Plan=Y Blocks=2 pulsor.$LmsFlg=Y");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("pulsor runs as one block: the LMS filter"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(f.path("out/cmd/pulsor-1.cmd")));
  EXPECT_TRUE(fs::exists(f.path("out/cmd/corner-1.cmd")));
}

TEST(Tamreproc, SlurmScriptsAreJobArraysChainedAfterOk) {
  const Flight f = simulate("scene=vhf pulses=1024");
  // With Slurm, tamreproc only writes scripts, so there is no image afterwards.
  const Outcome r = tamreproc(f, "out", "Engine=slurm Blocks=4 Partition=debug");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(f.path("out/image.dat")));
  const std::string pulsor = readFile(f.path("out/slurm/2-pulsor.sbatch"));
  // Blocks=4 becomes an array of indices 0 to 3 with the given partition.
  EXPECT_NE(pulsor.find("#SBATCH --array=0-3\n"), std::string::npos) << pulsor;
  EXPECT_NE(pulsor.find("#SBATCH --partition=debug\n"), std::string::npos);
  EXPECT_NE(pulsor.find("cmd/pulsor.jobs"), std::string::npos);
  EXPECT_NE(readFile(f.path("out/slurm/3-pulsor-join.sbatch")).find("cmd/pulsor.join"), std::string::npos);
  const std::string submit = readFile(f.path("out/slurm/submit.sh"));
  // submit.sh must chain the scripts in order, each starting only after the previous job
  // succeeded.
  EXPECT_NE(submit.find("--dependency=afterok:$prev"), std::string::npos);
  EXPECT_NE(submit.find("1-prepare.sbatch 2-pulsor.sbatch 3-pulsor-join.sbatch"), std::string::npos) << submit;
  const std::string jobs = readFile(f.path("out/cmd/pulsor.jobs"));
  // pulsor.jobs holds one line for each of the four blocks.
  EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 4);
}

#endif

// ---- focus on simulated flights ----

#if TAMREPROC_SLOW
struct Scene {
  const char* name;
  std::string sim, keys;
  // Set only where the range width can be held to the theory.
  bool rangeWidth;  // the range width is checked (curvature interpolation narrows it at far range)
};

class Focus : public ::testing::TestWithParam<Scene> {};

TEST_P(Focus, TargetsLieWhereTheTruthPredictsAndReachTheTheory) {
  const Scene& s = GetParam();
  const Flight f = simulate(s.sim);
  // RngWin=1.0 and AzWin=1.0 are given to every scene before its own keys.
  const Outcome r = tamreproc(f, "out", "RngWin=1.0 AzWin=1.0 " + s.keys);
  ASSERT_EQ(r.status, 0) << r.out;
  const auto q = measure(f, "out");
  ASSERT_GE(q.size(), 3u) << readFile(f.path("pinpoint.out"));
  // measure puts the theory row last, so i + 1 < q.size() below visits the targets only.
  const Quality& theory = q.back();
  for (size_t i = 0; i + 1 < q.size(); ++i) {
    const std::string what = std::string(s.name) + " target " + std::to_string(i + 1) + "\n" + readFile(f.path("pinpoint.out"));
    // Each target must lie within half a pixel of its predicted row and column. Its azimuth width
    // must be within 5 % of theory and its azimuth PSLR within 1 dB.
    EXPECT_LE(std::fabs(q[i].dRow), 0.5) << what;
    EXPECT_LE(std::fabs(q[i].dCol), 0.5) << what;
    if (s.rangeWidth) {
      EXPECT_NEAR(q[i].rngIrw / theory.rngIrw, 1.0, 0.05) << what;
    }
    EXPECT_NEAR(q[i].azIrw / theory.azIrw, 1.0, 0.05) << what;
    EXPECT_NEAR(q[i].azPslr, theory.azPslr, 1.0) << what;
  }
}

// Target 2 of the vhf scene lies on range bin 112, of the curv scene on 400; with the
// full-swath correction and submoc every target reaches the theory, not only that one.
INSTANTIATE_TEST_SUITE_P(
    Flights, Focus,
    ::testing::Values(Scene{"vhf right", "scene=vhf", "AzRes=5", true},
                      Scene{"vhf left with motion errors", "scene=vhf antenna=L cross=4 crosscycles=2 vert=2 vertcycles=3",
                            "AzRes=5 AntDirn=L RefBin=112", true},
                      Scene{"vhf right with motion errors", "scene=vhf cross=4 crosscycles=2 vert=2 vertcycles=3",
                            "AzRes=5 RefBin=112", true},
                      Scene{"curv left", "scene=curv antenna=L", "AzRes=1 AntDirn=L", false},
                      Scene{"curv right with motion errors", "scene=curv cross=0.5 crosscycles=1 vert=0.3 vertcycles=2",
                            "AzRes=1 RefBin=400", false}),
    [](const ::testing::TestParamInfo<Scene>& i) {
      std::string n = i.param.name;
      // Non-alphanumeric characters become '_' to form valid gtest names, e.g. "vhf right" becomes
      // "vhf_right".
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

#endif

// ---- the optional stages: dcest and autofocus ----

// A 1.3 GHz flight with a 3-degree beam, long enough (over four footprints)
// for dcest's estimate to stand, its targets seen through the whole beam.
std::string squintedFlight(double squintDeg) {
  char buf[320];
  // At 2 degrees, tan is about 0.0349 and 136.364/72 is about 1.894, so the shift is about 0.0661
  // pulses per metre. The 5400 m target then moves from pulse 1280 to 1637. At 0 degrees the
  // pulses stay 1280, 1180 and 1380.
  const double shift = std::tan(squintDeg * M_PI / 180) * 136.364 / 72;  // pulses per metre of range
  std::snprintf(buf, sizeof buf,
                "scene=curv pulses=2560 beamwidth=3 squint=%g notargets target=5400,%.0f target=5800,%.0f "
                "target=6300,%.0f",
                squintDeg, 1280 + 5400 * shift, 1180 + 5800 * shift, 1380 + 6300 * shift);
  return buf;
}

// Three point targets mid-flight in the vhf scene; AzRes=10 keeps their
// apertures inside the 2048 pulses.
[[maybe_unused]] std::string vhfMidFlight(const std::string& extra) {
  // extra is appended last, e.g. the navigation errors that the autofocus test adds.
  return "scene=vhf pulses=2048 notargets target=4500,1024 target=5200,1100 target=6000,950 " + extra;
}

#if !TAMREPROC_SLOW
TEST(Tamreproc, DcestEstimateIsReportedAndRemovedOnlyWhenItStands) {
  struct Case {
    const char* name;
    std::string sim, keys, centroidSource;  // the source of DopCentroid in the report ("" none)
    bool removed;
  };
  const Case cases[] = {
      {"squinted 2 degrees", squintedFlight(2), "", "dcest", true},
      {"straight", squintedFlight(0), "", "default: dcest's estimate within 1 % of the PRF", false},
      // 2048 pulses against a 10-degree beam: targets near the ends are seen
      // through part of the beam and dcest reports a centroid of about 19 %
      // of the PRF on an unsquinted flight.
      {"short flight", "scene=curv pulses=2048", "", "default: dcest's estimate not removed, the flight is", false},
      {"user's centroid", squintedFlight(2), "DopCentroid=5", "user", true},
      {"dcest off", squintedFlight(2), "Dcest=N", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Flight f = simulate(c.sim);
    // Blocks=2 shows whether a removed centroid keeps pulsor in one block.
    const Outcome r = tamreproc(f, "out", "Plan=Y Blocks=2 " + c.keys);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string json = readFile(f.path("out/report.json")), pulsor = readFile(f.path("out/cmd/pulsor.cmd"));
    const std::string runSh = readFile(f.path("out/run.sh"));
    // An empty source marks dcest as off: no estimate, no dcest step, and a centroid of 0.0 in
    // pulsor.
    if (c.centroidSource.empty()) {
      EXPECT_EQ(json.find("DopCentroidEstimate"), std::string::npos);
      EXPECT_EQ(runSh.find("dcest"), std::string::npos);
      EXPECT_NE(pulsor.find("$DopCentroid                 => 0.0\n"), std::string::npos);
      continue;
    }
    EXPECT_NE(runSh.find("\"$BIN/dcest\""), std::string::npos);
    EXPECT_TRUE(fs::exists(f.path("out/logs/dcest.out")));
    EXPECT_NE(readFile(f.path("out/report.md")).find("| dcest |"), std::string::npos);
    const std::string est = tableValue(json, "DopCentroidEstimate");
    EXPECT_EQ(est.substr(est.find('|')), "|dcest");
    const std::string env = readFile(f.path("truth.env"));
    const size_t at = env.find("DOPPLER_CENTROID=");  // absent without squint
    // 17 is the length of "DOPPLER_CENTROID="; without that line the true centroid is taken as 0.
    const double truth = at == std::string::npos ? 0.0 : std::stod(env.substr(at + 17));
    const double found = std::stod(est.substr(0, est.find('|')));
    if (c.sim.find("beamwidth=3") != std::string::npos) {
      // Accuracy is checked only on the 3-degree-beam flights, to 1 % of the 136.364 Hz PRF, about
      // 1.36 Hz.
      EXPECT_NEAR(found, truth, 0.01 * 136.364);
    }
    const std::string applied = tableValue(json, "DopCentroid");
    // Only the start of the source is compared, so a source may continue after the expected text.
    EXPECT_EQ(applied.substr(applied.find('|') + 1, c.centroidSource.size()), c.centroidSource) << applied;
    const std::string inPulsor = tableValue(json, "$DopCentroid");
    // A nonzero $DopCentroid in pulsor means the centroid was removed.
    EXPECT_EQ(std::stod(inPulsor.substr(0, inPulsor.find('|'))) != 0.0, c.removed) << inPulsor;
    // A removed centroid keeps pulsor in one block.
    EXPECT_EQ(fs::exists(f.path("out/cmd/pulsor-1.cmd")), !c.removed);
    if (c.keys == "DopCentroid=5") {
      // The user's 5 must pass to pulsor unchanged and marked as the user's.
      EXPECT_EQ(inPulsor, "5|user");
    }
  }
}
#endif

#if TAMREPROC_SLOW
struct Peak {
  double azIrw = 0, azPslr = 0;
};

// The strongest targets of image.dat, found by pinpoint.
std::vector<Peak> peaks(const Flight& f, const std::string& outDir, int n) {
  const std::string json = readFile(f.path(outDir + "/report.json"));
  char cmd[1024];
  // Detection code 2 is passed and the strongest n peaks are asked for.
  std::snprintf(cmd, sizeof cmd, "%s %s/image.dat 3 2 %.0f %.0f peaks=%d csv=%s > %s 2>&1",
                testsupport::programPath("pinpoint").c_str(), f.path(outDir).c_str(), jsonNumber(json, "columns"),
                jsonNumber(json, "rows"), n, f.path(outDir + ".csv").c_str(), f.path("pinpoint.out").c_str());
  EXPECT_EQ(sh(cmd), 0) << readFile(f.path("pinpoint.out"));
  std::vector<Peak> out;
  std::ifstream csv(f.path(outDir + ".csv"));
  std::string line;
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::vector<std::string> c;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, ',');) c.push_back(cell);
    c.resize(12);
    // The theory row and rows without an azimuth width are skipped.
    if (c[0] == "theory" || c[7].empty()) continue;
    out.push_back({std::stod(c[7]), std::stod(c[8])});
  }
  return out;
}

TEST(Tamreproc, RemovedCentroidRefocusesASquintedFlight) {
  const Flight f = simulate(squintedFlight(2));
  ASSERT_EQ(tamreproc(f, "with", "").status, 0);
  ASSERT_EQ(tamreproc(f, "without", "Dcest=N").status, 0);
  const auto with = peaks(f, "with", 2), without = peaks(f, "without", 2);
  ASSERT_EQ(with.size(), 2u) << readFile(f.path("pinpoint.out"));
  ASSERT_EQ(without.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // Removing the centroid must shrink each azimuth width below 60 % of the uncorrected one. It
    // must also bring the PSLR below -30 dB, while the uncorrected PSLR stays above -20 dB.
    EXPECT_LT(with[i].azIrw, 0.6 * without[i].azIrw);
    EXPECT_LT(with[i].azPslr, -30.0);  // Hamming windows
    EXPECT_GT(without[i].azPslr, -20.0);
  }
}

TEST(Tamreproc, AutofocusRepairsANavigationErrorAndKeepsItsPhaseFile) {
  const Flight clean = simulate(vhfMidFlight(""));
  // The same targets are flown cleanly and with a navigation drift, so the clean image gives the
  // ideal widths.
  const Flight f = simulate(vhfMidFlight("naverr.drift=6 naverr.cross=0.3 naverr.cycles=3"));
  ASSERT_EQ(tamreproc(clean, "out", "AzRes=10").status, 0);
  ASSERT_EQ(tamreproc(f, "plain", "AzRes=10").status, 0);
  const Outcome r = tamreproc(f, "af", "AzRes=10 Autofocus=Y");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto ideal = peaks(clean, "out", 3), blurred = peaks(f, "plain", 3), focused = peaks(f, "af", 3);
  ASSERT_EQ(ideal.size(), 3u);
  ASSERT_EQ(focused.size(), 3u) << readFile(f.path("pinpoint.out"));
  for (size_t i = 0; i < 3; ++i) {
    // The drift must widen each peak by over 30 %, and autofocus must bring the width back within
    // 3 % of the ideal.
    EXPECT_GT(blurred[i].azIrw, 1.3 * ideal[i].azIrw);
    EXPECT_NEAR(focused[i].azIrw / ideal[i].azIrw, 1.0, 0.03);
    EXPECT_LT(focused[i].azPslr, -20.0);
  }
  EXPECT_TRUE(fs::exists(f.path("af/autofocus.txt")));
  const std::string json = readFile(f.path("af/report.json"));
  EXPECT_NE(tableValue(json, "AutofocusResult").find("phase error removed"), std::string::npos);
  // Autofocus writes pulses-af.cor from submoc's pulses-sm.cor, and dopfor must read
  // pulses-af.cor.
  EXPECT_TRUE(std::regex_search(readFile(f.path("af/cmd/dopfor.cmd")), std::regex("\\$InputFileName +=> pulses-af.cor\n")));
  // Autofocus takes submoc's output (full-swath compensation is on by default).
  EXPECT_NE(readFile(f.path("af/run.sh")).find("\"$BIN/submoc\" pulses.cor pulses-sm.cor"), std::string::npos);
  EXPECT_NE(readFile(f.path("af/run.sh")).find("\"$BIN/autofocus\" pulses-sm.cor pulses-af.cor"), std::string::npos);
  // Blocks run through GNU parallel on both sides of autofocus: the same image.
  const Outcome par = tamreproc(f, "par", "AzRes=10 Autofocus=Y Jobs=2");
  ASSERT_EQ(par.status, 0) << par.out;
  // With Jobs=2 the image must equal, byte for byte, the one from the run without Jobs.
  EXPECT_TRUE(readFile(f.path("par/image.dat")) == readFile(f.path("af/image.dat")));
}
#endif

}  // namespace
