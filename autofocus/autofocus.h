// autofocus: the phase error along the aperture that the navigation missed,
// estimated from the data and removed from it.
//
// It works on the corner-turned, range-compressed data (one row per range
// bin, one complex sample per pulse), the file dopfor focuses: an error of
// the platform's path along the line of sight is there a phase that depends
// on the pulse only, a plain multiplication to undo, and the corrected file is
// focused by dopfor with all its options. In the strip-map image each pixel
// mixes a whole aperture of pulses, so the error is not separable there.
//
// The estimate is phase-gradient autofocus adapted to strip-map: the data is
// focused with an ideal reference, the brightest scatterers are picked, each
// one's phase history is taken back from the focused row through a window
// around it (dechirped against its ideal history and low-pass filtered, which
// is the same as windowing it in the image), and the phase gradients of all
// histories are summed pulse by pulse and integrated. The linear part (an
// azimuth shift) and the mean are removed. Iterations narrow the window until
// the correction stops changing.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace autofocus {

inline constexpr const char* kVersion = "1.0";

using Complex = std::complex<double>;

// The geometry of the rows.
struct Geometry {
  double prf = 0;           // pulses per second
  double speed = 0;         // platform ground speed, m/s
  double wavelength = 0;    // m
  double nearRange = 0;     // slant range of row 0, m
  double rangeSpacing = 0;  // m between rows
  double aperture = 0;      // synthetic aperture length at nearRange, m; grows with range
};

struct Settings {
  int64_t maxIterations = 12;
  double convergedRms = 0.02;  // rad: stop when a correction's RMS falls below it
  double scattererFraction = 0.1;  // share of candidate scatterers used, brightest first
  bool rangeTerm = true;  // the error may change linearly across the swath
  bool migration = true;  // the rows hold the range migration (every real flight's do)
  double minGain = 0.03;  // a correction is kept when it raises the sharpness by this share
};

// One row's ideal reference: the samples exp(-i 4 pi R(m) / lambda) of a unit
// scatterer at closest approach m = 0, for m = -half..half.
std::vector<Complex> idealHistory(const Geometry& g, double range, int64_t& half);

// One iteration's correction: its RMS (the worst of near edge, centre and
// far edge), the image's sharpness before and after it, and whether it was
// taken back (it lowered the sharpness). sharpnessAfter is 0 when the image
// was not focused again after the last step.
struct Step {
  double rms = 0, sharpnessBefore = 0, sharpnessAfter = 0;
  bool takenBack = false;
};

struct Estimate {
  // rad per pulse: the error found at mid-swath (data = ideal * exp(i phase)),
  // and its change across the swath: row r holds phase + rho(r) rangePhase,
  // rho going from -0.5 at the first row to 0.5 at the last.
  std::vector<double> phase, rangePhase;
  bool rejected = false;  // the last correction lowered the sharpness and was taken back
  std::vector<Step> steps;  // one per iteration
  bool converged = false;
};

// Estimates the phase error of rows x cols samples (row-major) and removes it
// from `data` in place. An iteration whose correction lowers the focused
// image's sharpness is taken back and ends the estimate: no correction is
// kept that blurs the image.
Estimate run(std::vector<Complex>& data, int64_t rows, int64_t cols, const Geometry& g, const Settings& s);

}  // namespace autofocus
