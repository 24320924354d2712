/*
 * Parses the Key=value command line, reads lines of IQ samples, estimates the Doppler centroid
 * from correlations of successive lines, then prints a table and writes two command-file lines.
 * parseArguments fills and checks Options. estimate seeks to StartLine, converts each line to
 * complex samples with the DC level removed, and feeds them in order to an Accumulator; finish
 * then turns its sums into per-block and whole-swath estimates. When Carrier, Bandwidth and
 * A2DFreq are all given, each line is also zero-padded and transformed, and the beat between the
 * lower and upper range-frequency halves picks the multiple of the PRF. finish is meant to follow
 * the last addLine.
 */
#include "dcest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "keyargs.h"
#include "planfft.h"
#include "program.h"

namespace dcest {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int64_t kSegments = 8;  // azimuth parts for the spread of the look beat

// Tries the integer keys, then the real keys, then OutF; the first key that sig::keyValue
// recognises takes the value and the function returns at once. A repeated key overwrites the
// earlier value, and an argument matching no key ends the run through sig::fail.
void applyArgument(Options& o, const char* arg) {
  const char* v = nullptr;
  struct LongKey { const char* key; int64_t* target; } longs[] = {
      {"Bins", &o.bins},   {"DataType", &o.dataType}, {"Header", &o.header}, {"Footer", &o.footer},
      {"StartLine", &o.startLine}, {"Lines", &o.lines}, {"Block", &o.block}};
  struct RealKey { const char* key; double* target; } reals[] = {
      {"PRF", &o.prf}, {"DC", &o.dcLevel}, {"Carrier", &o.carrier}, {"Bandwidth", &o.bandwidth}, {"A2DFreq", &o.a2dFreq}};
  for (const LongKey& k : longs)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::wholeValue(k.key, v));
  for (const RealKey& k : reals)
    if ((v = sig::keyValue(arg, k.key))) return void(*k.target = sig::realValue(k.key, v));
  if ((v = sig::keyValue(arg, "OutF"))) return void(o.outFile = v);
  sig::fail("ERROR - unknown argument %s!\n", arg);
}

// Runs after every argument is applied, so the defaults in Options are checked like given values:
// PRF left at 0 fails, while Bandwidth or A2DFreq left at 0 skips the comparison between them.
void checkOptions(Options& o) {
  if (o.inFile.size() > sig::kMaxNameChars || o.outFile.size() > sig::kMaxNameChars)
    sig::fail("ERROR - file name longer than %zu characters!\n", sig::kMaxNameChars);
  // The cap on Bins bounds both nextPow2(Bins) and lineBytes, so neither can overflow int64_t.
  if (o.bins < 1 || o.bins > (int64_t(1) << 24)) sig::fail("ERROR - Bins=%ld must be 1 to 16777216!\n", o.bins);
  if (o.dataType != 0 && o.dataType != 3) sig::fail("ERROR - DataType=%ld must be 0 or 3!\n", o.dataType);
  if (o.header < 0 || o.footer < 0 || o.header > (int64_t(1) << 30) || o.footer > (int64_t(1) << 30))
    sig::fail("ERROR - Header and Footer must be 0 to 1073741824 bytes!\n");
  if (o.startLine < 0 || o.lines < 0) sig::fail("ERROR - StartLine and Lines must not be negative!\n");
  if (o.block < 1) sig::fail("ERROR - Block=%ld must be at least 1!\n", o.block);
  if (!(o.prf > 0)) sig::fail("ERROR - PRF must be given and positive!\n");
  if (o.carrier < 0 || o.bandwidth < 0 || o.a2dFreq < 0)
    sig::fail("ERROR - Carrier, Bandwidth and A2DFreq must not be negative!\n");
  // binFrequency only spans one sampling frequency, so a Bandwidth wider than A2DFreq could not be
  // covered by the looks.
  if (o.bandwidth > 0 && o.a2dFreq > 0 && o.bandwidth > o.a2dFreq)
    sig::fail("ERROR - Bandwidth %.6g Hz exceeds the sampling frequency %.6g Hz!\n", o.bandwidth, o.a2dFreq);
  // A negative level, as the default -1 is, means not given: 127 for unsigned-byte IQ and 0 for
  // float IQ. An explicit negative DC= also gets this default.
  if (o.dcLevel < 0) o.dcLevel = o.dataType == 0 ? 127.0 : 0.0;
  // Equal names are caught first; sig::sameFile covers different names for one file.
  if (o.inFile == o.outFile || sig::sameFile(o.inFile, o.outFile))
    sig::fail("ERROR - output file %s is the same file as %s!\n", o.outFile.c_str(), o.inFile.c_str());
}

// Smallest power of two not below n, and 1 for n <= 1. For example n = 1000 gives 1024, and n =
// 1024 stays 1024.
int64_t nextPow2(int64_t n) {
  int64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// All three must be positive; otherwise the Accumulator gets FFT size 0 and only the fractional
// centroid is formed.
bool wantLooks(const Options& o) { return o.carrier > 0 && o.bandwidth > 0 && o.a2dFreq > 0; }

// Baseband frequency of FFT bin k of n at sampling rate fs.
double binFrequency(int64_t k, int64_t n, double fs) { return (k < (n + 1) / 2 ? k : k - n) * fs / n; }

}  // namespace

void printUsage(FILE* out) {
  std::fputs(
      "Doppler centroid of raw or range-compressed lines.\n\n"
      "USAGE: dcest InFile Bins=n PRF=Hz [DataType=0|3] [Header=bytes] [Footer=bytes]\n"
      "             [StartLine=n] [Lines=n] [Block=bins] [DC=level] [OutF=dcest.txt]\n"
      "             [Carrier=Hz Bandwidth=Hz A2DFreq=Hz]\n"
      "Carrier, Bandwidth and A2DFreq together resolve the multiple of the PRF.\n",
      out);
}

// With no arguments the usage is printed and the run fails with an empty message. argv[1] is
// always taken as InFile, even when it has the Key=value form.
Options parseArguments(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stdout);
    sig::fail("%s", "");
  }
  Options o;
  o.inFile = argv[1];
  for (int i = 2; i < argc; ++i) applyArgument(o, argv[i]);
  checkOptions(o);
  return o;
}

// segments is raised to at least 1 so the clamp in addLine has a valid range. With fftSize 0 the
// spectral buffers stay empty and plan_ stays null; otherwise specCorr_ holds segments_
// consecutive rows of fft_ sums each.
Accumulator::Accumulator(int64_t bins, int64_t fftSize, int64_t segments)
    : bins_(bins), fft_(fftSize), segments_(std::max<int64_t>(segments, 1)), prev_(bins), corr_(bins), power_(bins) {
  if (fft_ > 0) {
    plan_ = std::make_unique<sig::PlannedFFT>(fft_, -1);
    prevSpec_.resize(fft_);
    spec_.resize(fft_);
    specCorr_.resize(fft_ * segments_);
    specPower_.resize(fft_);
  }
}

// The first line only fills prev_; each later line adds its product with the conjugate of the
// previous line at every bin. line must hold at least bins_ samples. With looks on, spectra are
// correlated only when both lines lie in the same segment, so a pair straddling a segment boundary
// is left out of specCorr_, while specPower_ counts every line including the first.
void Accumulator::addLine(const std::complex<double>* line, int64_t segment) {
  if (havePrev_) {
    for (int64_t j = 0; j < bins_; ++j) {
      corr_[j] += line[j] * std::conj(prev_[j]);
      // Using the mean of both lines' powers keeps each coherence |sum c| / sum p at most 1, by
      // the Cauchy-Schwarz inequality.
      power_[j] += 0.5 * (std::norm(line[j]) + std::norm(prev_[j]));
    }
  }
  std::copy(line, line + bins_, prev_.begin());
  if (fft_ > 0) {
    // The whole buffer is zeroed because after the last swap it holds the spectrum of two lines
    // ago, and the tail beyond bins_ must be zero padding.
    std::fill(spec_.begin(), spec_.end(), std::complex<double>());
    std::copy(line, line + bins_, spec_.begin());
    // std::complex<double> is laid out as two doubles, real then imaginary, so the transform runs
    // in place on the interleaved array.
    plan_->run(reinterpret_cast<double*>(spec_.data()));
    // An out-of-range segment is clamped into 0..segments_-1, not refused.
    segment = std::clamp<int64_t>(segment, 0, segments_ - 1);
    if (havePrev_ && segment == prevSegment_) {
      std::complex<double>* acc = specCorr_.data() + segment * fft_;
      for (int64_t k = 0; k < fft_; ++k) acc[k] += spec_[k] * std::conj(prevSpec_[k]);
    }
    for (int64_t k = 0; k < fft_; ++k) specPower_[k] += std::norm(spec_[k]);
    // The swap avoids a copy: prevSpec_ now holds this line's spectrum and spec_ becomes scratch
    // for the next call.
    std::swap(spec_, prevSpec_);
  }
  havePrev_ = true;
  prevSegment_ = segment;
}

namespace {

// Phase of a correlation sum as a centroid in (-PRF/2, PRF/2].
double centroidOf(std::complex<double> c, double prf) { return std::arg(c) / kTwoPi * prf; }

// The whole centroid from the beat of the two range looks of one correlation
// set; false when a look holds no energy.
bool lookBeat(const std::complex<double>* corr, const std::vector<double>& power, int64_t n, const Options& o,
              double& beatHz) {
  std::complex<double> lo, up;
  double wLo = 0, wUp = 0, fLo = 0, fUp = 0;
  for (int64_t k = 0; k < n; ++k) {
    const double f = binFrequency(k, n, o.a2dFreq);
    // The zero-frequency bin and bins beyond half the Bandwidth belong to neither look; negative
    // frequencies go to the lower look, positive ones to the upper. Each look sums its
    // correlations and power-weights its frequencies to find its centre.
    if (f == 0 || std::fabs(f) > o.bandwidth / 2) continue;
    if (f < 0) {
      lo += corr[k];
      wLo += power[k];
      fLo += power[k] * f;
    } else {
      up += corr[k];
      wUp += power[k];
      fUp += power[k] * f;
    }
  }
  // A look with no power or a zero correlation sum has no defined centre or phase.
  if (!(wLo > 0 && wUp > 0) || std::abs(lo) == 0 || std::abs(up) == 0) return false;
  const double separation = fUp / wUp - fLo / wLo;  // Hz between the look centres
  if (!(separation > 0)) return false;
  // Solves the inter-look phase 2 pi fdc dF / (F0 PRF) for fdc. Example: PRF 1000 Hz, carrier 1e9
  // Hz, separation 1e7 Hz and a phase difference of 0.01 of a turn give 0.01 * 1000 * 1e9 / 1e7 =
  // 1000 Hz. As std::arg lies in (-pi, pi], the beat is limited to half of PRF * carrier /
  // separation.
  beatHz = std::arg(up * std::conj(lo)) / kTwoPi * o.prf * o.carrier / separation;
  return true;
}

}  // namespace

// Sums per-bin correlations and powers in runs of Block bins; the last run may be shorter, e.g.
// Bins=100 with Block=64 gives rows 0-63 and 64-99. Each row and the whole swath take the phase of
// the sum as the fractional centroid and |sum| / power as coherence, 0 when power is 0.
Estimate Accumulator::finish(const Options& o) const {
  Estimate e;
  std::complex<double> all;
  double allPower = 0;
  for (int64_t first = 0; first < bins_; first += o.block) {
    const int64_t last = std::min(bins_, first + o.block) - 1;
    std::complex<double> c;
    double p = 0;
    for (int64_t j = first; j <= last; ++j) {
      c += corr_[j];
      p += power_[j];
    }
    all += c;
    allPower += p;
    e.blocks.push_back({first, last, centroidOf(c, o.prf), p > 0 ? std::abs(c) / p : 0.0});
  }
  e.fractionalHz = centroidOf(all, o.prf);
  e.coherence = allPower > 0 ? std::abs(all) / allPower : 0.0;
  // Stays the fractional value unless the ambiguity is resolved below.
  e.centroidHz = e.fractionalHz;
  if (fft_ == 0) return e;

  std::vector<std::complex<double>> total(fft_);
  std::vector<double> beats;
  // Each segment's own beat goes into the spread, while the sum over all segments gives the beat
  // that is used. specPower_ has no segment rows, so every call weights the look centres with the
  // power of all lines.
  for (int64_t s = 0; s < segments_; ++s) {
    const std::complex<double>* seg = specCorr_.data() + s * fft_;
    for (int64_t k = 0; k < fft_; ++k) total[k] += seg[k];
    double b = 0;
    if (lookBeat(seg, specPower_, fft_, o, b)) beats.push_back(b);
  }
  e.beatMeasured = lookBeat(total.data(), specPower_, fft_, o, e.beatHz);
  if (!e.beatMeasured) return e;
  if (beats.size() >= 3) {
    double mean = 0, var = 0;
    for (double b : beats) mean += b;
    mean /= beats.size();
    for (double b : beats) var += (b - mean) * (b - mean);
    // Sample standard deviation over sqrt(count): the standard error of the mean segment beat.
    // With 8 beats and a sample deviation of 40 Hz this is 40 / sqrt(8), about 14 Hz.
    e.beatSpreadHz = std::sqrt(var / (beats.size() - 1) / beats.size());
  } else {
    // Fewer than three segment beats give no usable spread; infinity keeps resolved false.
    e.beatSpreadHz = std::numeric_limits<double>::infinity();
  }
  // Rounding to the right multiple needs the beat within a sixth of the PRF
  // (three standard errors inside half a PRF).
  e.resolved = e.beatSpreadHz < o.prf / 6;
  if (e.resolved) {
    // Nearest whole number of PRFs between beat and fractional centroid. Example: PRF 1000 Hz,
    // fractional 200 Hz, beat 2150 Hz gives llround(1.95) = 2 and a centroid of 2200 Hz.
    e.ambiguity = std::llround((e.beatHz - e.fractionalHz) / o.prf);
    e.centroidHz = e.fractionalHz + e.ambiguity * o.prf;
  }
  return e;
}

namespace {

int64_t lineBytes(const Options& o) {
  // Two one-byte values per point for DataType 0, two 4-byte floats for DataType 3.
  const int64_t pointBytes = o.dataType == 0 ? 2 : 8;
  return o.header + o.bins * pointBytes + o.footer;  // bounded by the option checks
}

void convertLine(const Options& o, const std::vector<unsigned char>& raw, std::vector<std::complex<double>>& line) {
  const unsigned char* p = raw.data() + o.header;
  for (int64_t j = 0; j < o.bins; ++j) {
    double i = 0, q = 0;
    if (o.dataType == 0) {
      i = p[2 * j];
      q = p[2 * j + 1];
    } else {
      float v[2];
      std::memcpy(v, p + 8 * j, sizeof v);
      i = v[0];
      q = v[1];
    }
    line[j] = {i - o.dcLevel, q - o.dcLevel};
  }
}

}  // namespace

// Only whole lines count, so a trailing partial line is ignored; Lines=0 takes every line from
// StartLine to the end. At least two lines are needed to form one successive-line product.
Estimate estimate(const Options& o) {
  sig::File in(o.inFile, "rb");
  if (!in.is_open()) sig::fail("ERROR - Unable to open input file %s!\n", o.inFile.c_str());
  const int64_t size = sig::streamSize(in);
  const int64_t bytes = lineBytes(o);
  if (size < 0) sig::fail("ERROR - input file %s is not a regular file!\n", o.inFile.c_str());
  const int64_t available = size / bytes;
  if (o.startLine >= available) sig::fail("ERROR - StartLine=%ld is beyond the %ld lines of %s!\n", o.startLine, available, o.inFile.c_str());
  const int64_t count = o.lines > 0 ? o.lines : available - o.startLine;
  if (count > available - o.startLine)
    sig::fail("ERROR - %ld lines asked from line %ld, %s holds %ld!\n", count, o.startLine, o.inFile.c_str(), available);
  if (count < 2) sig::fail("ERROR - at least 2 lines are needed, %ld given!\n", count);
  // StartLine is below the number of available lines here, so the byte offset stays within the
  // file size and cannot overflow.
  if (fseeko(in, o.startLine * bytes, SEEK_SET) != 0) sig::fail("ERROR - in seek on input file %s!\n", o.inFile.c_str());

  // The FFT size is the power of two at or above Bins: 1000 bins give 1024, so each transform has
  // 24 zeros of padding.
  Accumulator acc(o.bins, wantLooks(o) ? nextPow2(o.bins) : 0, kSegments);
  std::vector<unsigned char> raw(bytes);
  std::vector<std::complex<double>> line(o.bins);
  for (int64_t n = 0; n < count; ++n) {
    if (!sig::readAll(in, raw.data(), raw.size())) sig::fail("ERROR - in read from input file %s!\n", o.inFile.c_str());
    convertLine(o, raw, line);
    // n * 8 / count splits the lines into 8 nearly equal runs: count 20 gives segments 0,0,0,1,1,2
    // and so on up to 7 for n = 19. With fewer than 8 lines some segments stay empty and yield no
    // beat.
    acc.addLine(line.data(), n * kSegments / count);
  }
  return acc.finish(o);
}

// The unresolved message tells looks that were never requested from looks with no energy; a
// measured but too uncertain beat is printed with its standard error.
void printTable(FILE* out, const Options& o, const Estimate& e) {
  std::fprintf(out, "Doppler centroid of %s (PRF %.4f Hz)\n\n", o.inFile.c_str(), o.prf);
  std::fprintf(out, "first bin  last bin  centroid (Hz)  coherence\n");
  for (const BlockEstimate& b : e.blocks)
    std::fprintf(out, "%9ld %9ld %14.4f %10.4f\n", b.firstBin, b.lastBin, b.centroidHz, b.coherence);
  std::fprintf(out, "\nFractional centroid : %.4f Hz (%.4f of the PRF), coherence %.4f\n", e.fractionalHz,
               e.fractionalHz / o.prf, e.coherence);
  if (!e.beatMeasured) {
    std::fprintf(out, "Ambiguity           : unresolved (%s)\n",
                 wantLooks(o) ? "no energy in a range look" : "Carrier, Bandwidth and A2DFreq not given");
  } else if (!e.resolved) {
    std::fprintf(out, "Ambiguity           : unresolved (look beat %.1f Hz, standard error %.1f Hz)\n", e.beatHz,
                 e.beatSpreadHz);
  } else {
    std::fprintf(out, "Ambiguity           : %ld PRF (look beat %.1f Hz, standard error %.1f Hz)\n", e.ambiguity,
                 e.beatHz, e.beatSpreadHz);
  }
  std::fprintf(out, "Doppler centroid    : %.4f Hz\n", e.centroidHz);
}

void writeCommandLines(const Options& o, const Estimate& e) {
  sig::File f(o.outFile, "w");
  if (!f.is_open()) sig::fail("ERROR - Unable to open output file %s!\n", o.outFile.c_str());
  std::fprintf(f, "$DopCentroid [Hz - note]               => %.4f\n", e.centroidHz);
  std::fprintf(f, "$InputPRF [Hz - RW,DOPC]               => %.4f\n", o.prf);
  // A false result from close is treated as a failed write of the output file.
  if (!f.close()) sig::fail("ERROR - in writing output file %s!\n", o.outFile.c_str());
}

}  // namespace dcest
