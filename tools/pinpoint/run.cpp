// One pinpoint run: the checks, the image, the targets, the table and CSV.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "pinpoint.h"
#include "program.h"
#include "progrun.h"

namespace pinpoint {

namespace {

// What the table shows for a value that could not be measured. One column
// wide on a terminal, three bytes in UTF-8: padded by hand.
constexpr const char* kDash = "\u2014";

// Right-aligns the value to `width` columns with `decimals` places, so 12.5 at width 9 and 3
// decimals becomes "   12.500". An unknown value gets width - 1 spaces before the dash, because
// the dash takes three bytes but only one column; counting bytes would shift every later column.
std::string cell(bool known, int width, int decimals, double v) {
  if (!known) return std::string(static_cast<size_t>(width - 1), ' ') + kDash;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

// An unknown value becomes an empty field, so the column count of the CSV row stays the same.
// Nothing is padded.
std::string csvCell(bool known, int decimals, double v) {
  if (!known) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The measured row of a target (the pixel row when the range cut failed).
double targetRow(const Measured& m) { return m.range.peakPos; }

// The tolerance is inclusive. With refBin 100 and refTol 2, rows 98 to 102 count as exact, and row
// 102.3 counts as first-order.
bool exactMoComp(double row, const Options& opt) { return std::fabs(row - opt.refBin) <= opt.refTol; }

// When a targets file is given, both vectors have the same length and entry i of peaks is the
// refined pixel of entry i of expected. measureAll relies on this pairing.
struct Located {
  std::vector<Target> expected;  // empty when the peaks were found
  std::vector<Target> peaks;
};

// Listed targets are each moved to the peak pixel within opt.radius of the listed position, one
// peak for each listed target. Without a list, peaks are searched with the separation, dynamic
// range and count limit from the options.
Located locateTargets(const Image& img, const Options& opt) {
  Located l;
  if (!opt.targets.empty()) {
    l.expected = readTargets(opt.targets);
    for (const auto& t : l.expected) l.peaks.push_back(refinePeak(img, t, opt.radius));
  } else {
    l.peaks = findPeaks(img, opt.sep, opt.dyn, static_cast<int>(opt.peaks));
  }
  return l;
}

// A first pass finds the strongest power among all located peak pixels, so each peakDb is relative
// to the strongest target in this run. Fractional peak positions are truncated to whole pixel
// indexes before they are used.
std::vector<Measured> measureAll(const Image& img, const Located& l, const Options& opt) {
  double maxPower = 0;
  for (const auto& p : l.peaks)
    maxPower = std::max(maxPower, img.power(static_cast<int64_t>(p.row), static_cast<int64_t>(p.col)));
  std::vector<Measured> out;
  for (size_t i = 0; i < l.peaks.size(); ++i) {
    const int64_t r = static_cast<int64_t>(l.peaks[i].row), c = static_cast<int64_t>(l.peaks[i].col);
    Measured m;
    // Both cuts pass through the same pixel. The range cut runs down the column and the azimuth
    // cut runs along the row, each `cut` samples long and upsampled by `up`.
    m.range = measureCut(img, r, c, true, static_cast<int>(opt.cut), static_cast<int>(opt.up));
    m.azimuth = measureCut(img, r, c, false, static_cast<int>(opt.cut), static_cast<int>(opt.up));
    const double p = img.power(r, c);
    // If either power is zero, the log would be undefined, so -99 dB is used instead. For example,
    // a peak with one hundredth of the strongest power gives 10 log10(0.01) = -20 dB.
    m.peakDb = p > 0 && maxPower > 0 ? 10 * std::log10(p / maxPower) : -99.0;
    m.hasExpected = !l.expected.empty();
    if (m.hasExpected) m.expected = l.expected[i];
    // A cut without a main lobe gives no position either: the pixel's.
    if (!m.range.valid) m.range.peakPos = static_cast<double>(r);
    // This filling is for targetRow, which then always yields a row. The table and CSV still show
    // a dash or an empty field here, because they test `valid` and not peakPos.
    if (!m.azimuth.valid) m.azimuth.peakPos = static_cast<double>(c);
    out.push_back(m);
  }
  return out;
}

// Prints nothing for a valid cut. Otherwise it separates a cut with no peak at all from a cut
// whose peak never falls to half power. Target numbers are printed 1-based.
void warnFailed(FILE* out, size_t index, const CutQuality& q, const char* which) {
  if (!q.peakFound)
    std::fprintf(out, "WARNING - target %zu: no signal in its %s cut, nothing measured in it!\n", index + 1, which);
  else if (!q.valid)
    std::fprintf(out,
                 "WARNING - target %zu: no half-power points in its %s cut (the peak does not fall to half "
                 "within the cut), its position, width and sidelobe ratios not measured!\n",
                 index + 1, which);
}

// These field widths must match the widths used in tableRow. The two extra columns appear only
// when a reference range bin is set.
void printHeader(FILE* out, const Options& opt) {
  std::fprintf(out, "%-6s %7s %9s %9s | %8s %8s %8s | %8s %8s %8s | %7s %7s", "Target", "Peak dB", "Row", "Col",
               "RngIRW", "RngPSLR", "RngISLR", "AzIRW", "AzPSLR", "AzISLR", "dRow", "dCol");
  std::fprintf(out, opt.hasRefBin ? " | %7s %s\n" : "\n", "RefRows", "MoComp");
}

// For range, a chirp takes precedence over rngos, and the chirp uses only the first range window
// constant. A missing window list counts as rectangular (1.0). A side with neither setting is
// printed as a zero-filled CutQuality.
void printTheory(FILE* out, FILE* csv, const Options& opt) {
  const double rngWindow = opt.rngwin.empty() ? 1.0 : opt.rngwin[0];
  const std::vector<double> rngWin = opt.rngwin.empty() ? std::vector<double>{1.0} : opt.rngwin;
  const std::vector<double> azWin = opt.azwin.empty() ? std::vector<double>{1.0} : opt.azwin;
  const CutQuality rt = !opt.rngchirp.empty()
                            ? theoreticalChirp(opt.rngchirp[0], opt.rngchirp[1], opt.rngchirp[2], rngWindow)
                        : opt.rngos > 0 ? theoretical(rngWin, opt.rngos)
                                        : CutQuality{};
  const CutQuality at = opt.azos > 0 ? theoretical(azWin, opt.azos) : CutQuality{};
  std::fprintf(out, "%-6s %7s %9s %9s | %8.3f %8.2f %8.2f | %8.3f %8.2f %8.2f |\n", "theory", "", "", "", rt.irw,
               rt.pslrDb, rt.islrDb, at.irw, at.pslrDb, at.islrDb);
  // Peak, row and col are left empty, followed by six values and empty drow and dcol. With a
  // reference bin, two more empty fields are added, so this row has as many fields as the CSV
  // header.
  if (csv)
    std::fprintf(csv, "theory,,,,%.5f,%.3f,%.3f,%.5f,%.3f,%.3f,,%s\n", rt.irw, rt.pslrDb, rt.islrDb, at.irw,
                 at.pslrDb, at.islrDb, opt.hasRefBin ? ",," : "");
}

// Printed after the table and the warnings, and only when a reference range bin was given.
void printMoCompNote(FILE* out, const Options& opt) {
  std::fprintf(out,
               "\nMoComp: trakel's range shifts are exact only on its reference range bin (row %g); \"exact\" marks\n"
               "the targets within %g rows of it. Elsewhere the first-order motion compensation leaves a\n"
               "residual that grows with the distance from that row (RefRows): expect higher azimuth\n"
               "sidelobes and wider azimuth responses there.\n",
               opt.refBin, opt.refTol);
}

}  // namespace

// A position is shown only for a valid cut, even though measureAll has filled in the pixel
// position. With expected targets, dRow is measured minus expected; for example, 100.25 - 100
// gives 0.250. Without expected targets, the offsets are known and printed as 0.000.
std::string tableRow(size_t index, const Measured& m, const Options& opt) {
  const CutQuality& rq = m.range;
  const CutQuality& aq = m.azimuth;
  char head[64];
  std::snprintf(head, sizeof head, "%-6zu %7.2f ", index + 1, m.peakDb);
  std::string s = head;
  s += cell(rq.valid, 9, 3, rq.peakPos) + " " + cell(aq.valid, 9, 3, aq.peakPos) + " | ";
  s += cell(rq.valid, 8, 3, rq.irw) + " " + cell(rq.valid, 8, 2, rq.pslrDb) + " " + cell(rq.valid, 8, 2, rq.islrDb);
  s += " | ";
  s += cell(aq.valid, 8, 3, aq.irw) + " " + cell(aq.valid, 8, 2, aq.pslrDb) + " " + cell(aq.valid, 8, 2, aq.islrDb);
  s += " | ";
  s += cell(!m.hasExpected || rq.valid, 7, 3, m.hasExpected ? rq.peakPos - m.expected.row : 0.0) + " ";
  s += cell(!m.hasExpected || aq.valid, 7, 3, m.hasExpected ? aq.peakPos - m.expected.col : 0.0);
  // RefRows always has a value, because targetRow falls back to the pixel row. For example, row
  // 105.4 with refBin 100 gives 5.4 and, with refTol 2, "first-order".
  if (opt.hasRefBin) {
    const double row = targetRow(m);
    s += " | " + cell(true, 7, 1, row - opt.refBin) + " " + (exactMoComp(row, opt) ? "exact" : "first-order");
  }
  return s + "\n";
}

// The fields are in the same order as the header that run writes. It gives more decimals than the
// table and leaves unknown values empty.
std::string csvRow(size_t index, const Measured& m, const Options& opt) {
  const CutQuality& rq = m.range;
  const CutQuality& aq = m.azimuth;
  std::string s = std::to_string(index + 1);
  char peak[32];
  std::snprintf(peak, sizeof peak, "%.4f", m.peakDb);
  s += std::string(",") + peak;
  s += "," + csvCell(rq.valid, 4, rq.peakPos) + "," + csvCell(aq.valid, 4, aq.peakPos);
  s += "," + csvCell(rq.valid, 5, rq.irw) + "," + csvCell(rq.valid, 3, rq.pslrDb) + "," +
       csvCell(rq.valid, 3, rq.islrDb);
  s += "," + csvCell(aq.valid, 5, aq.irw) + "," + csvCell(aq.valid, 3, aq.pslrDb) + "," +
       csvCell(aq.valid, 3, aq.islrDb);
  s += "," + csvCell(!m.hasExpected || rq.valid, 4, m.hasExpected ? rq.peakPos - m.expected.row : 0.0);
  s += "," + csvCell(!m.hasExpected || aq.valid, 4, m.hasExpected ? aq.peakPos - m.expected.col : 0.0);
  if (opt.hasRefBin) {
    const double row = targetRow(m);
    s += "," + csvCell(true, 4, row - opt.refBin) + "," + (exactMoComp(row, opt) ? "exact" : "first-order");
  }
  return s + "\n";
}

// Errors go through sig::fail. The steps run in order: the overwrite check comes before any file
// is read, and the empty-peak check comes before the CSV is opened, so a run without targets
// creates no CSV. After that come the header, one row per target, the theory row, the warnings,
// the checked close, and the notes.
int run(const Options& opt, FILE* out) {
  // The CSV is the only output: it may not be one of the inputs.
  sig::refuseOverwrite("csv", opt.csv, {opt.desc.file, opt.targets});
  const Image img = loadImage(opt.desc);
  const Located located = locateTargets(img, opt);
  if (located.peaks.empty()) sig::fail("ERROR - no peak found in image %s: nothing to measure!\n", opt.desc.file.c_str());
  const std::vector<Measured> measured = measureAll(img, located, opt);

  sig::File csvFile;
  if (!opt.csv.empty()) {
    csvFile = sig::File(opt.csv, "w", 0);
    if (!csvFile.is_open()) sig::fail("ERROR - csv file %s not opened!\n", opt.csv.c_str());
    std::fprintf(csvFile, "target,peak_db,row,col,rng_irw,rng_pslr,rng_islr,az_irw,az_pslr,az_islr,drow,dcol%s\n",
                 opt.hasRefBin ? ",ref_rows,mocomp" : "");
  }
  // A null csv means no CSV was asked for. The row writer and printTheory skip it in that case.
  FILE* csv = csvFile.is_open() ? csvFile.get() : nullptr;

  // The int64 sizes and counts are cast to long to match %ld.
  std::fprintf(out, "Image %s : %ld x %ld pixels, %ld target(s)\n\n", opt.desc.file.c_str(),
               static_cast<long>(opt.desc.width), static_cast<long>(opt.desc.height),
               static_cast<long>(measured.size()));
  printHeader(out, opt);
  for (size_t i = 0; i < measured.size(); ++i) {
    std::fputs(tableRow(i, measured[i], opt).c_str(), out);
    if (csv) std::fputs(csvRow(i, measured[i], opt).c_str(), csv);
  }
  if (opt.rngos > 0 || opt.azos > 0 || !opt.rngchirp.empty()) printTheory(out, csv, opt);
  for (size_t i = 0; i < measured.size(); ++i) {
    warnFailed(out, i, measured[i].range, "range");
    warnFailed(out, i, measured[i].azimuth, "azimuth");
  }
  // Checking close catches write errors that buffered fprintf calls did not report.
  if (csv && !csvFile.close()) sig::fail("ERROR - in writing csv file %s!\n", opt.csv.c_str());
  if (opt.hasRefBin) printMoCompNote(out, opt);
  std::fprintf(out, "\nWidths in pixels (3 dB), sidelobe ratios in dB, positions in pixels.\n");
  return 0;
}

}  // namespace pinpoint
