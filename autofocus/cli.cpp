/*
 * Turns the command line into Options, checks them, reads the float IQ rows into complex samples,
 * runs the estimate on them in place, and writes the corrected rows, a text phase file and a
 * report of each iteration. parseArguments has to come first, because its check is what makes
 * rows, cols and the geometry fit for readData, run and writeData. Each Key=value argument is
 * tried as a real, then a whole number, then the phase file name, then a yes/no flag; the first
 * match wins, and an argument matching none of them fails.
 */
#include "cli.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "keyargs.h"
#include "program.h"

namespace autofocus {

namespace {

constexpr double kC = 299792000.0;
constexpr int64_t kMaxBytes = int64_t(8) << 30;  // working memory for the whole file

// Each match returns at once, so an argument sets one field only. Carrier goes to its own variable
// because it becomes a wavelength only after all arguments are read.
void apply(Options& o, double& carrier, const char* arg) {
  const char* v = nullptr;
  Geometry& g = o.geometry;
  struct { const char* key; double* target; } reals[] = {
      {"PRF", &g.prf}, {"Speed", &g.speed}, {"Wavelength", &g.wavelength}, {"Carrier", &carrier},
      {"NearRange", &g.nearRange}, {"RangeSpacing", &g.rangeSpacing}, {"Aperture", &g.aperture},
      {"Fraction", &o.settings.scattererFraction}, {"Converged", &o.settings.convergedRms},
      {"MinGain", &o.settings.minGain}};
  for (auto& k : reals)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::realValue(k.key, v));
  struct { const char* key; int64_t* target; } wholes[] = {
      {"Rows", &o.rows}, {"Cols", &o.cols}, {"Iterations", &o.settings.maxIterations}};
  for (auto& k : wholes)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::wholeValue(k.key, v));
  if ((v = sig::keyValue(arg, "PhaseF"))) return void(o.phaseFile = v);
  struct { const char* key; bool* target; } flags[] = {{"RangeTerm", &o.settings.rangeTerm},
                                                        {"Migration", &o.settings.migration}};
  for (auto& k : flags)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::yesNoValue(k.key, v));
  sig::fail("ERROR - unknown argument %s!\n", arg);
}

void check(const Options& o) {
  for (const std::string* name : {&o.inFile, &o.outFile, &o.phaseFile})
    if (name->size() > sig::kMaxNameChars) sig::fail("ERROR - file name longer than %zu characters!\n", sig::kMaxNameChars);
  const Geometry& g = o.geometry;
  // This runs before the memory check, which divides by cols, so cols is never zero there.
  if (o.rows < 1 || o.cols < 2) sig::fail("ERROR - Rows must be at least 1 and Cols at least 2!\n");
  // Dividing instead of multiplying keeps rows * cols * 16 (16 bytes per complex double) from
  // being formed, so it cannot overflow; with cols = 65536 at most 8192 rows pass.
  if (o.rows > kMaxBytes / 16 / o.cols)
    sig::fail("ERROR - %ld x %ld samples need more than %ld MiB of memory!\n", o.rows, o.cols, kMaxBytes >> 20);
  // The negated comparisons also reject NaN values, which every comparison fails.
  if (!(g.prf > 0) || !(g.speed > 0) || !(g.wavelength > 0) || !(g.nearRange > 0) || !(g.aperture > 0))
    sig::fail("ERROR - PRF, Speed, Wavelength (or Carrier), NearRange and Aperture must be given and positive!\n");
  if (!(g.rangeSpacing >= 0)) sig::fail("ERROR - RangeSpacing must not be negative!\n");
  // The aperture in pulses must stay within 4 * cols: at speed 100 and prf 1000 a pulse is 0.1 m,
  // so with cols = 1000 an aperture above 400 m fails.
  if (g.aperture / (g.speed / g.prf) > 4.0 * o.cols)
    sig::fail("ERROR - an aperture of %.1f m spans more than 4 times the %ld pulses!\n", g.aperture, o.cols);
  if (o.settings.maxIterations < 1 || o.settings.maxIterations > 100) sig::fail("ERROR - Iterations must be 1 to 100!\n");
  if (!(o.settings.scattererFraction > 0 && o.settings.scattererFraction <= 1))
    sig::fail("ERROR - Fraction must be above 0 and at most 1!\n");
  // Neither output may overwrite the input, and the two outputs may not name the same file.
  sig::refuseOverwrite("output", o.outFile, {o.inFile});
  sig::refuseOverwrite("phase", o.phaseFile, {o.inFile});
  if (o.outFile == o.phaseFile) sig::fail("ERROR - output and phase file are the same file!\n");
}

std::vector<Complex> readData(const Options& o) {
  sig::File in(o.inFile, "rb");
  if (!in.is_open()) sig::fail("ERROR - Unable to open input file %s!\n", o.inFile.c_str());
  const int64_t need = o.rows * o.cols * 8;
  if (sig::streamSize(in) < need)
    sig::fail("ERROR - input file %s holds fewer than %ld x %ld float IQ samples!\n", o.inFile.c_str(), o.rows, o.cols);
  std::vector<Complex> data(o.rows * o.cols);
  std::vector<float> row(2 * o.cols);
  for (int64_t r = 0; r < o.rows; ++r) {
    if (!sig::readAll(in, row.data(), row.size() * sizeof(float)))
      sig::fail("ERROR - in read from input file %s!\n", o.inFile.c_str());
    for (int64_t c = 0; c < o.cols; ++c) data[r * o.cols + c] = {row[2 * c], row[2 * c + 1]};
  }
  return data;
}

void writeData(const Options& o, const std::vector<Complex>& data) {
  sig::File out(o.outFile, "wb");
  if (!out.is_open()) sig::fail("ERROR - Unable to open output file %s!\n", o.outFile.c_str());
  std::vector<float> row(2 * o.cols);
  for (int64_t r = 0; r < o.rows; ++r) {
    for (int64_t c = 0; c < o.cols; ++c) {
      row[2 * c] = static_cast<float>(data[r * o.cols + c].real());
      row[2 * c + 1] = static_cast<float>(data[r * o.cols + c].imag());
    }
    if (!sig::writeAll(out, row.data(), row.size() * sizeof(float)))
      sig::fail("ERROR - in writing output file %s!\n", o.outFile.c_str());
  }
  // The close result is checked too, so a write failure reported only at close is not lost.
  if (!out.close()) sig::fail("ERROR - in writing output file %s!\n", o.outFile.c_str());
}

void writePhase(const Options& o, const Estimate& e) {
  sig::File f(o.phaseFile, "w");
  if (!f.is_open()) sig::fail("ERROR - Unable to open phase file %s!\n", o.phaseFile.c_str());
  // The third column is rangePhase, the change from rho -0.5 (first row) to 0.5 (last row).
  std::fprintf(f, "# pulse  phase error at mid-swath (rad)  its change from the first to the last row (rad)\n");
  for (size_t c = 0; c < e.phase.size(); ++c) std::fprintf(f, "%zu %.6f %.6f\n", c, e.phase[c], e.rangePhase[c]);
  if (!f.close()) sig::fail("ERROR - in writing phase file %s!\n", o.phaseFile.c_str());
}

}  // namespace

void printUsage(FILE* out) {
  std::fputs(
      "Autofocus: the phase error along the aperture, estimated from corner-turned data and removed.\n\n"
      "USAGE: autofocus InFile OutFile Rows=n Cols=n PRF=Hz Speed=m/s (Wavelength=m | Carrier=Hz)\n"
      "                 NearRange=m RangeSpacing=m Aperture=m [Iterations=12] [Fraction=0.1]\n"
      "                 [Converged=0.02] [RangeTerm=Y] [MinGain=0.03]\n"
      "                 [Migration=Y] [PhaseF=autofocus.txt]\n"
      "InFile: float IQ, one row of Cols pulses per range bin (corner's output); Aperture: the\n"
      "synthetic aperture length at NearRange (it grows with range).\n",
      out);
}

Options parseArguments(int argc, char** argv) {
  if (argc < 3) {
    printUsage(stdout);
    // After the usage text, the program fails with an empty message, so running it with too few
    // arguments ends in an error.
    sig::fail("%s", "");
  }
  Options o;
  o.inFile = argv[1];
  o.outFile = argv[2];
  double carrier = 0;
  for (int i = 3; i < argc; ++i) apply(o, carrier, argv[i]);
  // A given Wavelength wins over Carrier, whatever their order on the command line.
  if (o.geometry.wavelength == 0 && carrier > 0) o.geometry.wavelength = kC / carrier;
  check(o);
  return o;
}

Estimate runFiles(const Options& o, FILE* out) {
  std::vector<Complex> data = readData(o);
  // The clock starts after the input is read, so reading is not part of the timed run.
  sig::RunClock clock;
  const Estimate e = run(data, o.rows, o.cols, o.geometry, o.settings);
  // There is one line per step, taken-back steps included; sharpnessAfter prints 0 when no
  // focusing followed the step.
  for (size_t i = 0; i < e.steps.size(); ++i) {
    const Step& st = e.steps[i];
    std::fprintf(out, "Iteration %2zu: correction %.4f rad RMS, sharpness %.6g -> %.6g%s\n", i + 1, st.rms,
                 st.sharpnessBefore, st.sharpnessAfter, st.takenBack ? ", taken back" : "");
  }
  // Only the mid-swath phase goes into this RMS, not rangePhase. phase has cols >= 2 entries, so
  // the division is never by zero.
  double sum = 0;
  for (double p : e.phase) sum += p * p;
  std::fprintf(out, "%s after %ld iterations; phase error removed: %.4f rad RMS\n",
               e.converged ? "Converged" : "Not converged", static_cast<long>(e.steps.size()), std::sqrt(sum / e.phase.size()));
  // run has already removed the estimated phase from data in place.
  writeData(o, data);
  writePhase(o, e);
  clock.printDone(out, "AUTOFOCUS done");
  return e;
}

}  // namespace autofocus
