// submoc: the squint-dependent residual of motion compensation, removed on
// corner-turned data over short overlapping azimuth blocks.
//
// A line-by-line correction (trakel's shift and pulsor's per-bin residual)
// takes out the platform's deviation as seen along the beam's centre line.
// An echo arriving at squint phi (Doppler f = 2 V sin(phi) / lambda) sees
// the same deviation from another direction: its target lies nearer,
// R cos(phi) at closest approach, at a steeper look angle. Within a block of
// a few dozen pulses the deviation barely moves and each target's echo is
// close to a single Doppler frequency, so a phase per Doppler bin finishes
// the correction for every squint at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace submoc {

inline constexpr const char* kVersion = "1.0";

// The geometry of the corner-turned data (one row per range bin).
struct Geometry {
  double prf = 0;           // Hz, pulses per second of the rows
  double speed = 0;         // m/s along the reference track
  double wavelength = 0;    // m
  double nearRange = 0;     // m, slant range of row 0
  double rangeSpacing = 0;  // m between rows
  double height = 0;        // m, reference track above the flat terrain
  double dopCentroid = 0;   // Hz, centre of the echoes' Doppler band
  double dopRemoved = 0;    // Hz, centroid already taken out of the lines (their bins lie this much lower)
  int phaseSign = -1;       // the line-by-line correction's phase sign (pulsor's)
};

// One pulse's deviation from the reference track (trakel's deviation file):
// across the track toward the swath and up, in metres.
struct Deviation {
  double cross = 0;
  double vert = 0;
};

// The range excess, over the reference range R, of a platform displaced by d
// from the reference track toward a point R sin(look) across and R cos(look)
// below it; `along` is the point's distance along the track.
double excess(double R, double along, double acrossDist, double below, const Deviation& d);

// The excess still to be removed from an echo at slant range R and Doppler
// f, once the line-by-line correction took out the one at R on the beam's
// centre line. Zero at f = 0.
double residual(const Geometry& g, double R, double f, const Deviation& d);

// Corrects one row of `cols` complex samples (interleaved re, im) in place:
// blocks of `block` pulses every block / 4, each with the deviation of its
// centre pulse. `devs` holds one deviation per column.
class RowCorrector {
 public:
  RowCorrector(const Geometry& g, int64_t cols, int64_t block);
  ~RowCorrector();
  RowCorrector(const RowCorrector&) = delete;
  RowCorrector& operator=(const RowCorrector&) = delete;
  // Returns the largest phase applied (rad, absolute).
  double correct(double* row, double range, const std::vector<Deviation>& devs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace submoc
