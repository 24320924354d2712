// pinpoint: point-target quality of a focused image.
//
// For each target (given or found as a local maximum) it takes a range cut
// (down the image's rows) and an azimuth cut (along a row) through the peak,
// upsamples both by FFT and measures the impulse response width (3 dB), the
// peak sidelobe ratio and the integrated sidelobe ratio, and the peak's
// position to a fraction of a pixel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace pinpoint {

// An image as the suite stores it: `height` rows (range bins) of `width`
// pixels (azimuth samples); complex pixels (detection 0) are I then Q.
struct ImageDesc {
  std::string file;
  int64_t type = 3;       // 0 uchar, 1 ushort, 2 int32, 3 float, 4 double
  int64_t detection = 2;  // 0 complex, 1 magnitude, 2 power, 3 power in dB
  int64_t width = 0;
  int64_t height = 0;
};

// The image as complex amplitudes (detected images: the amplitude, real).
struct Image {
  int64_t width = 0, height = 0;
  bool detected = false;  // only amplitudes known: cuts are upsampled as power
  std::vector<double> re, im;  // row-major, width * height each
  double power(int64_t row, int64_t col) const {
    const size_t i = static_cast<size_t>(row * width + col);
    return re[i] * re[i] + im[i] * im[i];
  }
};

// Reads and converts the image; throws sig::FatalError on a bad size or a
// short file. Complex unsigned char/short images lose their DC level
// (127 / 32767); detected ones are turned into amplitudes.
Image loadImage(const ImageDesc& desc);

// Quality of one cut through a peak.
struct CutQuality {
  double peakPos = 0;  // position of the peak in pixels (fractional)
  double irw = 0;      // 3 dB width in pixels
  double pslrDb = 0;   // highest sidelobe over the peak, dB
  double islrDb = 0;   // energy outside over inside the main lobe, dB
  bool peakFound = false;  // the cut holds a peak above zero: peakPos is known
  bool valid = false;      // both half-power points found: widths and ratios are known
};

// Upsamples the complex cut (re, im: n samples) by `factor` with zeros
// inserted where its spectrum is weakest; returns interleaved complex.
std::vector<double> upsample(const std::vector<double>& re, const std::vector<double>& im, int factor);

// Measures an upsampled power profile whose sample spacing is 1 / factor
// pixels; positions are given relative to profile sample 0.
CutQuality measureProfile(const std::vector<double>& power, int factor);

// Cut of `length` samples centred on (row, col), along range (down a column)
// or along azimuth (along a row), measured after upsampling.
CutQuality measureCut(const Image& img, int64_t row, int64_t col, bool alongRange, int length, int factor);

// Ideal values for a band weighted by the product of raised-cosine windows
// a + (1 - a) sin^2(pi k / (M - 1)) with the given constants (1.0 is
// rectangular), sampled at `oversampling` pixels per 1 / bandwidth.
CutQuality theoretical(const std::vector<double>& windowConstants, double oversampling);

// Ideal values for a linear FM pulse of `bandwidth` and `pulseLength`
// sampled at `a2d`, compressed against its matched reference weighted by the
// raised-cosine window of constant `window` over the pulse; widths in range
// samples.
CutQuality theoreticalChirp(double bandwidth, double pulseLength, double a2d, double window);

struct Target {
  double row = 0, col = 0;
};

// Local maxima at least `minSeparation` pixels apart whose power is within
// `dynamicDb` of the strongest; at most `most` of them, strongest first.
std::vector<Target> findPeaks(const Image& img, int64_t minSeparation, double dynamicDb, int most);

// The peak pixel within `radius` of a predicted position.
Target refinePeak(const Image& img, const Target& predicted, int64_t radius);

// "row col" lines ('#' starts a comment). Throws sig::FatalError.
std::vector<Target> readTargets(const std::string& path);

// ---------------------------------------------------------------------------
// The program: command line, one run, the table
// ---------------------------------------------------------------------------

inline constexpr const char* kVersion = "1.0";

struct Options {
  ImageDesc desc;
  std::string targets, csv;
  int64_t radius = 3, peaks = 10, sep = 8, cut = 64, up = 16;
  double dyn = 25.0, rngos = 0, azos = 0;
  std::vector<double> rngwin, azwin, rngchirp;
  // Image row of trakel's reference range bin (hasRefBin): targets within
  // refTol rows of it are where first-order motion compensation is exact.
  bool hasRefBin = false;
  double refBin = 0, refTol = 2.0;
};

void printUsage(FILE* out);

// Parses argv[1] ... argv[argc-1] (InFile Type Detection Width Height, then
// key=value options) and checks every value. Throws sig::FatalError.
Options parseArgs(int argc, const char* const* argv);

// The measurements of one target.
struct Measured {
  double peakDb = 0;  // peak power over the strongest target's, dB
  CutQuality range, azimuth;
  bool hasExpected = false;
  Target expected;
};

// Refuses outputs that are inputs, loads the image, measures every target
// and writes the table on out (and the CSV). Returns the exit status.
int run(const Options& opt, FILE* out);

// One table row and one CSV row; a failed measurement shows as a dash in the
// table and as empty fields in the CSV.
std::string tableRow(size_t index, const Measured& m, const Options& opt);
std::string csvRow(size_t index, const Measured& m, const Options& opt);

}  // namespace pinpoint
