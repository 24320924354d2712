/*
 * Turns a motion file of platform positions into one motion-compensation range shift per stored
 * pulse, plus a log, an optional text copy and an optional deviation file. run reads the motion
 * file twice through MotionReader. selectRecords finds the records of the processing interval; run
 * and buildGeometry derive a level reference track and ground point from the first and last of
 * them. computeShifts then rereads those records by file position, turns each into a shift that
 * may be fitted and is smoothed, and writeShifts interpolates them onto every Q5 PRI of the
 * interval. Outputs are opened only after both passes succeed.
 */
#include "trakel/trakel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "geodesy/geodesy.h"
#include "numscan.h"
#include "program.h"
#include "progrun.h"

namespace trakel {

namespace {

using geo::Vec3;

// Bytes read per refill; the buffer holds this plus kLookAhead plus one byte for the terminating
// NUL.
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kLookAhead = 4096;  // bytes kept in view while converting a number
constexpr int64_t kMaxPri = (int64_t{1} << 62) - 1;  // differences of two PRIs fit in 64 bits
// Largest range bin or kernel size accepted, so that each fits a 32-bit int.
constexpr int64_t kMaxBin = std::numeric_limits<int32_t>::max();
constexpr int64_t kMaxFitWindow = 1 << 20;  // records; the fit's time grows with the window
// Allows at most seven coefficients in the fit's normal equations.
constexpr int64_t kMaxFitDegree = 6;

// ---------------------------------------------------------------------------

// The files of a run; the log is the report's.
struct RunFiles {
  // mot is opened in run; out, txt and dev stay closed until openOutputs, and txt and dev stay
  // closed when their names are empty.
  sig::File mot;
  sig::File out;
  sig::File txt;
  sig::File dev;
};

// An output that is an input (or another output already there) would be
// destroyed by opening it: refused before anything is opened.
void refuseOverwrites(const Params& p) {
  // Each output is compared with the input and with every output named before it, so no two files
  // of the run can be the same.
  sig::refuseOverwrite("log", p.logF, {p.motF});
  sig::refuseOverwrite("output", p.outF, {p.motF, p.logF});
  sig::refuseOverwrite("output text", p.outTxtF, {p.motF, p.logF, p.outF});
  sig::refuseOverwrite("output deviation", p.devF, {p.motF, p.logF, p.outF, p.outTxtF});
}

// The outputs, opened once everything that can refuse the run has been
// checked, so that a refused run leaves existing outputs as they were. Their
// opening errors go to standard output.
void openOutputs(RunFiles& f, const Params& p, sig::Report& report) {
  // Closing the log first makes sig::fail's message land on standard output rather than in the
  // log, as run's contract requires for file-opening errors.
  auto failOnStdout = [&report](const char* fmt, const std::string& name) {
    report.closeLog();
    sig::fail(fmt, name.c_str());
  };
  // Opened in binary mode because its records are raw 32-bit integers and floats.
  f.out = sig::File(p.outF, "wb");
  if (!f.out.is_open()) failOnStdout("ERROR - Unable to open output file %s!\n", p.outF);
  if (!p.outTxtF.empty()) {
    f.txt = sig::File(p.outTxtF, "w");
    if (!f.txt.is_open()) failOnStdout("ERROR - Unable to open output text file %s!\n", p.outTxtF);
  }
  if (!p.devF.empty()) {
    f.dev = sig::File(p.devF, "wb");
    if (!f.dev.is_open()) failOnStdout("ERROR - Unable to open output deviation file %s!\n", p.devF);
  }
}

// Prints the parameters as given, except for the kernel and terrain altitude, which are passed in
// as their effective values.
void writeLogHeader(FILE* log, const Params& p, int64_t kern, double terAlt) {
  std::fprintf(log, "Prog: TRAKEL (Ver. %s)\n", kVersion);
  std::fputs(sig::kAuthorship, log);
  std::fprintf(log, "\nMESSAGES:\n");
  std::fprintf(log, "Input motion file name        : %s\n", p.motF.c_str());
  std::fprintf(log, "Output rng shift binary file  : %s\n", p.outF.c_str());
  if (p.outTxtF.empty())
    std::fprintf(log, "Output rng shift text file    : [not written]\n");
  else
    std::fprintf(log, "Output rng shift text file    : %s\n", p.outTxtF.c_str());
  if (!p.devF.empty()) std::fprintf(log, "Output deviation file         : %s\n", p.devF.c_str());
  if (p.ellNormal == 'Y') std::fprintf(log, "Look angles from              : ellipsoid normal\n");
  if (p.fitS > 0)
    std::fprintf(log, "Polynomial fit window, degree : %ld records, %ld\n", p.fitS | 1, p.fitDeg);
  std::fprintf(log, "Smoothing kernel size         : %ld\n", kern);
  std::fprintf(log, "Antenna direction             : %c\n", p.antDirn);
  std::fprintf(log, "Delay0                        : %.5e sec\n", p.delay0);
  std::fprintf(log, "Reference range bin           : %ld\n", p.refBin);
  std::fprintf(log, "A/D freq                      : %.5e Hz\n", p.a2dFreq);
  std::fprintf(log, "PRF                           : %.5e Hz\n", p.prf);
  std::fprintf(log, "Terrain altitude              : %f m\n", terAlt);
  std::fprintf(log, "ZOV PRI ID increment          : %ld\n", p.lpIncr);
  std::fprintf(log, "ZOV PRI for start of raw data : %ld\n", p.dataStartLP);
}

// What the first pass over the motion file finds.
struct Selection {
  // Counts every record from the start record on, including those that are out of order; altSum
  // feeds the average altitude in the flight report.
  int64_t count = 0;
  double altSum = 0.0;
  MotRec start;
  MotRec end;
  int64_t startIndex = 0;     // file record number (from 1) of the start record
  // Zero while no record has been out of order; only the first such record is kept, for the
  // warning.
  int64_t firstBadIndex = 0;  // file record number (from 1) of the first record out of order
  int64_t firstBadPri = 0;
};

// Every record read is checked, even those before the interval, so that any difference of two PRIs
// stays within 64 bits.
void checkRecordPri(const MotRec& rec) {
  if (rec.pri > kMaxPri || rec.pri < -kMaxPri) sig::fail("ERROR - motion record ZOV PRI %ld out of range!\n", rec.pri);
}

// Applied only to selected records; records before the interval may hold anything numeric.
void checkRecordFinite(const MotRec& rec, int64_t index) {
  if (!std::isfinite(rec.utc) || !std::isfinite(rec.lat) || !std::isfinite(rec.lon) || !std::isfinite(rec.alt))
    sig::fail("ERROR - motion record %ld (ZOV PRI %ld) holds a value that is not a finite number!\n", index, rec.pri);
}

// First pass: skips records below ProcStartLP, takes the first at or beyond it as the start and
// counts every record from there to the first whose PRI reaches ProcEndLP, that record included.
// For example, with ProcStartLP=1000, ProcEndLP=2000 and records at 900, 1000, …, 2100 in steps of
// 100, the start is 1000 (record 2), the end is 2000 and the count is 11.
Selection selectRecords(MotionReader& reader, const Params& p) {
  Selection sel;
  MotRec rec;
  int64_t index = 0;
  while (ReadMotRec(reader, rec) == 0) {
    ++index;
    checkRecordPri(rec);
    if (sel.count == 0 && rec.pri >= p.procStartLP) {
      sel.start = rec;
      sel.startIndex = index;
    }
    // Once the start is taken, every later record is selected even if its PRI falls back below
    // ProcStartLP; the second pass relies on the selection being contiguous in the file.
    if (sel.count > 0 || rec.pri >= p.procStartLP) {
      checkRecordFinite(rec, index);
      // Compares against the previously selected record (sel.end is updated only below), so equal,
      // decreasing or too-close PRIs all count as out of order.
      if (sel.count > 0 && sel.firstBadIndex == 0 && rec.pri - sel.end.pri < p.lpIncr) {
        sel.firstBadIndex = index;
        sel.firstBadPri = rec.pri;
      }
      ++sel.count;
      sel.altSum += rec.alt;
      sel.end = rec;
    }
    // The loop stops at the first record reaching ProcEndLP whether or not it was selected, so the
    // end record may lie beyond ProcEndLP.
    if (rec.pri >= p.procEndLP) break;
  }
  return sel;
}

// The reference geometry built from the first and last selected records.
struct Geometry {
  // Whole stored pulses between the start and end records divided by the PRF; run sets it,
  // together with start, end and distance, before buildGeometry is called.
  double duration = 0.0;     // s
  double distance = 0.0;     // m
  Vec3 start, end;           // platform at the start / end record, both at the start altitude
  Vec3 track;                // V = end - start
  Vec3 velocity;             // W = V / duration
  double refRange = 0.0;     // R_ref
  double refLook = 0.0;      // theta_ref
  Vec3 groundStart;          // G0
  Vec3 trackStart, trackEnd; // platform reference track at the interval ends
  Vec3 nearStart, nearEnd, farStart, farEnd;
};

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Needs g.start, g.end and g.duration already set (run does this after checking the duration is
// not zero). The reference ground point lies at the reference bin's slant range, to the antenna's
// side of the start record.
void buildGeometry(Geometry& g, const Params& p, const Selection& sel, double terAlt) {
  g.track = g.end - g.start;
  g.velocity = g.track * (1.0 / g.duration);
  g.refRange = slantRange(p, p.refBin);
  // The start record's altitude above the terrain serves for every look angle, matching the level
  // track built at that altitude.
  const double height = sel.start.alt - terAlt;
  g.refLook = CalcLookAngleRad(height, g.refRange);
  const geo::Vertical vertical = p.ellNormal == 'Y' ? geo::Vertical::EllipsoidNormal : geo::Vertical::Geocentric;
  g.groundStart = geo::groundRefPoint(p.antDirn, g.refRange, g.refLook, g.start, g.track, vertical);

  // Dividing a PRI difference by LPIncr·PRF gives seconds: with a start record at PRI 1040,
  // ProcStartLP 1000, LPIncr 4 and PRF 100, 40/400 = 0.1 s, so trackStart lies 0.1 s of velocity
  // behind g.start.
  const double priTime = static_cast<double>(p.lpIncr) * p.prf;
  g.trackStart = g.start - g.velocity * (static_cast<double>(sel.start.pri - p.procStartLP) / priTime);
  // The end record may lie beyond ProcEndLP, in which case the difference is positive and trackEnd
  // moves back along the track.
  g.trackEnd = g.end - g.velocity * (static_cast<double>(sel.end.pri - p.procEndLP) / priTime);

  // The four swath corners lie at the near and far bins, to the antenna's side of the platform
  // reference track at both ends of the interval.
  const double nearRange = slantRange(p, p.nearRngBin);
  const double farRange = slantRange(p, p.farRngBin);
  const double nearLook = CalcLookAngleRad(height, nearRange);
  const double farLook = CalcLookAngleRad(height, farRange);
  g.nearStart = geo::groundRefPoint(p.antDirn, nearRange, nearLook, g.trackStart, g.track, vertical);
  g.nearEnd = geo::groundRefPoint(p.antDirn, nearRange, nearLook, g.trackEnd, g.track, vertical);
  g.farStart = geo::groundRefPoint(p.antDirn, farRange, farLook, g.trackStart, g.track, vertical);
  g.farEnd = geo::groundRefPoint(p.antDirn, farRange, farLook, g.trackEnd, g.track, vertical);
}

// The platform's offset from the reference track, split across the track
// (horizontal, positive toward the antenna's side) and vertically (positive
// up, in the plane across the track).
struct Deviation {
  // Horizontal offset across the track, positive toward the antenna's side, and vertical offset in
  // the plane across the track, positive up, both in metres.
  double cross = 0.0;
  double vert = 0.0;
};

// The local vertical is the ellipsoid normal at the reference point's geodetic latitude and
// longitude. right = along × normal points right of the direction of flight (flying north, it
// points east), and up is the normal with its along-track part removed, so both axes are
// perpendicular to the track. With 'L' the across value is negated so that it stays positive
// toward the antenna.
Deviation deviationOf(const Vec3& platform, const Vec3& reference, const Vec3& along, char antDirn) {
  const geo::LatLonHeight r = geo::toGeodetic(reference);
  const double la = r.latDeg * geo::kDegToRad, lo = r.lonDeg * geo::kDegToRad;
  const Vec3 normal{{std::cos(la) * std::cos(lo), std::cos(la) * std::sin(lo), std::sin(la)}};
  Vec3 right = geo::cross(along, normal);
  right *= 1.0 / geo::norm(right);
  Vec3 up = normal - along * geo::dot(along, normal);
  up *= 1.0 / geo::norm(up);
  const Vec3 d = platform - reference;
  const double side = antDirn == 'L' ? -1.0 : 1.0;
  return {side * geo::dot(d, right), geo::dot(d, up)};
}

// The range shifts (and deviations) of the motion records used: the start
// record and every later selected record that lies at least LPIncr beyond the
// one used before it.
struct Shifts {
  // PRIs of the records used, strictly increasing in steps of at least LPIncr; raw holds their
  // shifts (fitted in place when FitS > 0), and smooth holds the moving average of raw.
  std::vector<int64_t> pri;
  std::vector<double> raw, smooth;
  std::vector<double> cross, vert;  // deviations, smoothed like the shifts (DevF only)
  Vec3 groundEnd;  // ground reference point of the last record
};

// Uses the same buffer as both input and output of MovingAveSmooth and reports a nonzero return
// with the moving-average message.
void smoothInPlace(std::vector<double>& v, int64_t kern) {
  if (MovingAveSmooth(v.data(), v.data(), static_cast<int64_t>(v.size()), kern) != 0)
    sig::fail("ERROR - in moving ave function call!\n");
}

// sel.count bounds the number of records used, because only selected records are read in the
// second pass. An allocation failure becomes the program's allocation message.
void allocateShifts(Shifts& s, size_t n, bool deviations) {
  try {
    s.pri.reserve(n);
    s.raw.reserve(n);
    s.smooth.resize(n);
    if (deviations) {
      s.cross.reserve(n);
      s.vert.reserve(n);
    }
  } catch (const std::bad_alloc&) {
    sig::fail("ERROR - in shift array allocation!\n");
  }
}

// Reads the motion file again up to the start record, then the selected
// records after it, by their place in the file.
void computeShifts(Shifts& s, MotionReader& reader, const Params& p, const Selection& sel, const Geometry& g) {
  // Second pass, which must follow selectRecords: startIndex and count locate the same records
  // again.
  allocateShifts(s, static_cast<size_t>(sel.count), !p.devF.empty());
  // The motion file is read twice: a pipe cannot be.
  if (!reader.rewind()) sig::fail("ERROR - motion file %s cannot be read a second time!\n", p.motF.c_str());
  MotRec rec;
  // Reads exactly startIndex records, so the last one read is the start record; its PRI is
  // compared to detect a file that changed between the passes.
  for (int64_t i = 0; i < sel.startIndex; ++i)
    if (ReadMotRec(reader, rec) != 0) sig::fail("ERROR - motion record not found!\n");
  if (rec.pri != sel.start.pri) sig::fail("ERROR - motion record not found!\n");

  const Vec3 along = g.velocity * (1.0 / geo::norm(g.velocity));
  // The start record's shift and deviations are zero by construction: at t = 0 the ground point is
  // groundStart, which lies exactly refRange from g.start.
  s.pri.push_back(sel.start.pri);
  s.raw.push_back(0.0);
  if (!p.devF.empty()) {
    s.cross.push_back(0.0);
    s.vert.push_back(0.0);
  }
  s.groundEnd = g.groundStart;
  // Reads at most count − 1 further records, which are the selected ones in file order. A file
  // that ends early is refused only when not even one record follows the start.
  for (int64_t i = 1; i < sel.count; ++i) {
    if (ReadMotRec(reader, rec) != 0) {
      if (i == 1) sig::fail("ERROR - motion record not found!\n");
      break;
    }
    // Skipping such records keeps s.pri increasing by at least LPIncr, which localPolyFit needs
    // for its abscissae and writeShifts needs for m ≥ 1.
    if (rec.pri - s.pri.back() < p.lpIncr) continue;  // out of order: no shift of its own
    // The integer division counts whole stored pulses: with the start at 1000, this record at 1010
    // and LPIncr 4, it gives 2 pulses, i.e. 2/PRF seconds.
    const double t = static_cast<double>((rec.pri - sel.start.pri) / p.lpIncr) / p.prf;
    const Vec3 ground = g.groundStart + g.velocity * t;
    const Vec3 platform = geo::toEcef(rec.lat, rec.lon, rec.alt);
    // The ground point moves along the reference velocity from groundStart. The shift is positive
    // when the platform is nearer to it than the reference range.
    const double shift = g.refRange - geo::distance(ground, platform);
    if (!std::isfinite(shift)) sig::fail("ERROR - range shift of motion record ZOV PRI %ld is not finite!\n", rec.pri);
    s.pri.push_back(rec.pri);
    s.raw.push_back(shift);
    s.groundEnd = ground;
    if (!p.devF.empty()) {
      // The reference position is on the straight level track g.start + W·t, not the ground point.
      const Deviation d = deviationOf(platform, g.start + g.velocity * t, along, p.antDirn);
      s.cross.push_back(d.cross);
      s.vert.push_back(d.vert);
    }
  }
  // The polynomial fit runs before the moving average, on the same odd window that is logged.
  if (p.fitS > 0) {
    localPolyFit(s.pri, s.raw, p.fitS | 1, p.fitDeg);
    if (!p.devF.empty()) {
      localPolyFit(s.pri, s.cross, p.fitS | 1, p.fitDeg);
      localPolyFit(s.pri, s.vert, p.fitS | 1, p.fitDeg);
    }
  }
  // Shrinks smooth to the records actually used, which can be fewer than sel.count after skips.
  s.smooth.resize(s.pri.size());
  if (MovingAveSmooth(s.raw.data(), s.smooth.data(), static_cast<int64_t>(s.pri.size()), effectiveKernel(p.kernS)) != 0)
    sig::fail("ERROR - in moving ave function call!\n");
  if (!p.devF.empty()) {
    smoothInPlace(s.cross, effectiveKernel(p.kernS));
    smoothInPlace(s.vert, effectiveKernel(p.kernS));
  }
}

// One pulse's values: the range shift and, with DevF, the deviations.
struct PulseValues {
  // Floats, because each value is written as 4 bytes to the output files.
  float shift = 0.0f;
  float cross = 0.0f;
  float vert = 0.0f;
};

// Writes the range-shift records (and their text copy and deviations) one
// Q5 PRI at a time, never beyond the last Q5 PRI of the interval.
class ShiftWriter {
 public:
  // The counter starts at the interval's first Q5 PRI, and the writer is full once that counter
  // passes the last Q5 PRI.
  ShiftWriter(const Params& p, const RunFiles& f, int64_t firstQ5, int64_t lastQ5)
      : p_(p), bin_(f.out), txt_(f.txt.is_open() ? f.txt.get() : nullptr),
        dev_(f.dev.is_open() ? f.dev.get() : nullptr), q5_(firstQ5), lastQ5_(lastQ5) {}

  bool full() const { return q5_ > lastQ5_; }
  int64_t counter() const { return q5_; }

  // Each call writes one Q5 PRI: a text line of time (Q5 PRI / PRF) and shift, an 8-byte record of
  // int32 Q5 PRI plus float shift in native byte order, and, with DevF, a 12-byte record of Q5
  // PRI, cross and vert.
  void write(const PulseValues& v) {
    if (txt_ && !writeTextLine(static_cast<double>(q5_) / p_.prf, static_cast<double>(v.shift)))
      sig::fail("ERROR - writing output text file %s failed!\n", p_.outTxtF.c_str());
    // reportBadValues refuses intervals whose Q5 PRIs do not fit 32 bits, so this narrowing keeps
    // the value.
    const int32_t pri = static_cast<int32_t>(q5_);
    char rec[12];
    std::memcpy(rec, &pri, 4);
    std::memcpy(rec + 4, &v.shift, 4);
    if (std::fwrite(rec, 1, 8, bin_) != 8) sig::fail("ERROR - writing output file %s failed!\n", p_.outF.c_str());
    if (dev_) {
      // Bytes 0–3 still hold the Q5 PRI from the binary record, so only the two deviations are
      // overwritten.
      std::memcpy(rec + 4, &v.cross, 4);
      std::memcpy(rec + 8, &v.vert, 4);
      if (std::fwrite(rec, 1, 12, dev_) != 12)
        sig::fail("ERROR - writing output deviation file %s failed!\n", p_.devF.c_str());
    }
    ++q5_;
  }

 private:
  // "%f\t%f\n": six decimals, correctly rounded like printf's %f (a tie
  // cannot occur at six decimals), written without printf's overhead.
  bool writeTextLine(double seconds, double shift) {
    // The largest double in fixed notation with six decimals takes under 330 characters (309
    // digits, sign, point, six decimals), and there is room for the tab and newline after both
    // numbers.
    char line[2 * 330 + 2];
    char* const last = line + sizeof line;
    auto r1 = std::to_chars(line, last, seconds, std::chars_format::fixed, 6);
    // A conversion that fails or fills the buffer to its end leaves no room for the separator, so
    // the line falls back to fprintf.
    if (r1.ec != std::errc() || r1.ptr == last) return std::fprintf(txt_, "%f\t%f\n", seconds, shift) >= 0;
    *r1.ptr++ = '\t';
    auto r2 = std::to_chars(r1.ptr, last, shift, std::chars_format::fixed, 6);
    if (r2.ec != std::errc() || r2.ptr == last) return std::fprintf(txt_, "%f\t%f\n", seconds, shift) >= 0;
    *r2.ptr++ = '\n';
    return sig::writeAll(txt_, line, static_cast<size_t>(r2.ptr - line));
  }

  const Params& p_;
  FILE* bin_;
  FILE* txt_;
  FILE* dev_;
  int64_t q5_;
  int64_t lastQ5_;
};

// q5 stays at kUnset (−999) when no interpolated shift is nonzero; ties keep the earliest pulse,
// since only a strictly larger magnitude replaces it.
struct MaxShift {
  float value = 0.0f;
  int64_t q5 = kUnset;
};

// Truncating integer division: DataStartLP 1000, ProcStartLP 1010 and LPIncr 4 give Q5 PRI 2.
int64_t firstQ5Of(const Params& p) { return (p.procStartLP - p.dataStartLP) / p.lpIncr; }
int64_t lastQ5Of(const Params& p) { return (p.procEndLP - p.dataStartLP) / p.lpIncr; }

// Value k of m steps from element i to element i + 1, as the file stores it.
float interpolate(const std::vector<double>& v, size_t i, int64_t k, int64_t m) {
  // Linear steps; k = m reproduces v[i + 1] up to rounding, and the result is rounded to float as
  // the file stores it.
  const double step = (v[i + 1] - v[i]) / static_cast<double>(m);
  return static_cast<float>(v[i] + static_cast<double>(k) * step);
}

// Leading records (0.0) up to the start record, the records interpolated
// between the motion records used, and the last value repeated to the end of
// the interval: exactly the Q5 PRIs of the interval.
MaxShift writeShifts(const Params& p, const Selection& sel, const Shifts& s, const RunFiles& f) {
  // The writer refuses nothing itself; every loop below checks full() so no record lands beyond
  // the interval's last Q5 PRI.
  ShiftWriter w(p, f, firstQ5Of(p), lastQ5Of(p));
  MaxShift max;
  PulseValues value;

  // Writes leading + 1 zero records, the last being the start record's own pulse. With the start
  // at 1008, ProcStartLP 1000 and LPIncr 4, leading is 2, so three zeros are written and
  // interpolation begins at the following pulse.
  const int64_t leading = (sel.start.pri - p.procStartLP) / p.lpIncr;
  for (int64_t k = 0; k <= leading && !w.full(); ++k) w.write(value);

  // Non-empty exactly when DevF was given, because computeShifts always pushes the start record's
  // zero deviations.
  const bool deviations = !s.cross.empty();
  for (size_t i = 0; i + 1 < s.pri.size() && !w.full(); ++i) {
    // For each pair of records used, k = 1 … m fills the pulses after record i up to and including
    // record i + 1.
    const int64_t m = (s.pri[i + 1] - s.pri[i]) / p.lpIncr;
    for (int64_t k = 1; k <= m && !w.full(); ++k) {
      value.shift = interpolate(s.smooth, i, k, m);
      if (deviations) {
        value.cross = interpolate(s.cross, i, k, m);
        value.vert = interpolate(s.vert, i, k, m);
      }
      if (std::fabs(value.shift) > std::fabs(max.value)) {
        max.value = value.shift;
        max.q5 = w.counter();
      }
      w.write(value);
    }
  }
  while (!w.full()) w.write(value);
  return max;
}

// The Q5 PRIs are computed as in firstQ5Of and lastQ5Of. The ground speed uses the straight chord
// at the start altitude, and the average altitude covers every selected record, including those
// out of order.
void writeFlightReport(FILE* log, const Params& p, const Selection& sel, const Geometry& g) {
  std::fprintf(log, "\nPARAMETERS FOR MOTION RECORDS PROCESSED:\n");
  std::fprintf(log, "Proc Q5 / ZOV start PRI                : %ld / %ld\n",
               (p.procStartLP - p.dataStartLP) / p.lpIncr, p.procStartLP);
  std::fprintf(log, "Proc Q5 / ZOV end PRI                  : %ld / %ld\n",
               (p.procEndLP - p.dataStartLP) / p.lpIncr, p.procEndLP);
  std::fprintf(log, "Proc start mot record ZOV PRI          : %ld\n", sel.start.pri);
  std::fprintf(log, "Proc end mot record ZOV PRI            : %ld\n", sel.end.pri);
  std::fprintf(log, "Proc platform start DGPS lat / long    : %.10f / %.10f deg\n", sel.start.lat, sel.start.lon);
  std::fprintf(log, "Proc platform end DGPS lat / long      : %.10f / %.10f deg\n", sel.end.lat, sel.end.lon);
  std::fprintf(log, "Proc start DGPS UTC                    : %.1f sec\n", sel.start.utc);
  std::fprintf(log, "Proc end DGPS UTC                      : %.1f sec\n", sel.end.utc);
  std::fprintf(log, "Proc start DGPS altitude               : %.2f m\n", sel.start.alt);
  std::fprintf(log, "Proc end DGPS altitude                 : %.2f m\n", sel.end.alt);
  std::fprintf(log, "Proc num motion records       : %ld\n", sel.count);
  std::fprintf(log, "Proc average ground speed     : %f m/s\n", g.distance / g.duration);
  std::fprintf(log, "Proc horizontal motion dist.  : %f m\n", g.distance);
  std::fprintf(log, "Proc motion duration          : %f secs\n", g.duration);
  std::fprintf(log, "Proc average altitude (AMSL)  : %f m\n", sel.altSum / static_cast<double>(sel.count));
}

// Converts the ECEF point to latitude, longitude and height and prints each with its own format.
void writePoint(FILE* log, const char* latFmt, const char* lonFmt, const char* altFmt, const Vec3& p) {
  const geo::LatLonHeight g = geo::toGeodetic(p);
  std::fprintf(log, latFmt, g.latDeg);
  std::fprintf(log, lonFmt, g.lonDeg);
  std::fprintf(log, altFmt, g.height);
}

// groundEnd is the ground point of the last record used, not the reference track extrapolated to
// ProcEndLP; Max range shift Q5 PRI prints −999 when no nonzero shift was found.
void writeResultReport(FILE* log, const Params& p, const Geometry& g, const Shifts& s, const MaxShift& max) {
  std::fprintf(log, "Reference range bin           : %ld\n", p.refBin);
  std::fprintf(log, "NomSlantRng                   : %f m\n", g.refRange);
  std::fprintf(log, "NomLookAngle                  : %f rad (%f deg)\n", g.refLook, g.refLook * geo::kRadToDeg);
  std::fprintf(log, "Max range shift               : %f m\n", static_cast<double>(max.value));
  std::fprintf(log, "Max range shift Q5 PRI        : %ld\n", max.q5);
  writePoint(log, "Ground ref track start lat    : %.10f deg\n", "Ground ref track start long   : %.10f deg\n",
             "Ground ref start alt          : %.2f m (AMSL)\n", g.groundStart);
  writePoint(log, "Ground ref track end lat      : %.10f deg\n", "Ground ref track end long     : %.10f deg\n",
             "Ground ref end alt            : %.2f m (AMSL)\n", s.groundEnd);
  std::fprintf(log, "\nIMAGE GEOCODING:\n");
  std::fprintf(log, "Image range bins processed          : %ld - %ld\n", p.nearRngBin, p.farRngBin);
  writePoint(log, "Image near swath start latitude     : %.10f deg\n",
             "Image near swath start longitude    : %.10f deg\n",
             "Image near swath start altitude     : %.2f m (AMSL)\n", g.nearStart);
  writePoint(log, "Image far swath start latitude      : %.10f deg\n",
             "Image far swath start longitude     : %.10f deg\n",
             "Image far swath start altitude      : %.2f m (AMSL)\n", g.farStart);
  writePoint(log, "Image near swath end latitude       : %.10f deg\n",
             "Image near swath end longitude      : %.10f deg\n",
             "Image near swath end altitude       : %.2f m (AMSL)\n", g.nearEnd);
  writePoint(log, "Image far swath end latitude        : %.10f deg\n",
             "Image far swath end longitude       : %.10f deg\n",
             "Image far swath end altitude        : %.2f m (AMSL)\n", g.farEnd);
  writePoint(log, "Image platform ref track start lat  : %.10f deg\n",
             "Image platform ref track start long : %.10f deg\n",
             "Image platform ref track start alt  : %.2f m (AMSL)\n", g.trackStart);
  writePoint(log, "Image platform ref track end lat    : %.10f deg\n",
             "Image platform ref track end long   : %.10f deg\n",
             "Image platform ref track end alt    : %.2f m (AMSL)\n", g.trackEnd);
}

}  // namespace

// ---------------------------------------------------------------------------
// Motion file reading

MotionReader::MotionReader(FILE* fp) : fp_(fp), buf_(kReadChunk + kLookAhead + 1) { buf_[0] = '\0'; }

// Resets the buffer state and the stream's end and error flags before seeking; a pipe fails the
// seek, and computeShifts refuses the run then.
bool MotionReader::rewind() {
  pos_ = end_ = 0;
  eof_ = false;
  buf_[0] = '\0';
  std::clearerr(fp_);
  return fseeko(fp_, 0, SEEK_SET) == 0;
}

// Makes at least `bytes` bytes from pos_ available (fewer only at the end of
// the file); the buffer always ends in a NUL.
void MotionReader::ensure(size_t bytes) {
  // Returns at once when enough is buffered or the file has ended. Otherwise it moves the unread
  // bytes to the front and reads until `bytes` are held. A short fread marks the end, so a read
  // error also stops further reads.
  if (end_ - pos_ >= bytes || eof_) return;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  while (end_ < bytes && !eof_) {
    // One byte is held back for the NUL, which strtol and strtod need as a terminator.
    const size_t room = buf_.size() - 1 - end_;
    const size_t got = std::fread(buf_.data() + end_, 1, room, fp_);
    end_ += got;
    if (got < room) eof_ = true;
  }
  // The NUL after the last byte also stops from_chars' fallbacks from reading stale bytes.
  buf_[end_] = '\0';
}

// Returns false only when nothing but white space remains; the loop refills when a run of white
// space reaches the end of the buffer.
bool MotionReader::skipSpace() {
  for (;;) {
    ensure(1);
    if (pos_ == end_) return false;
    while (pos_ < end_ && std::isspace(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
    if (pos_ < end_) return true;
  }
}

// Numbers are converted with from_chars (exact, and much faster than strtod);
// the rare forms it does not take (hexadecimal, out of range) go to strtol /
// strtod, so every field converts as fscanf would convert it.
namespace {

// Where the number at start ends (nullptr: none starts there).
const char* endOfLong(const char* start, const char* last, int64_t& value) {
  // from_chars takes no leading '+', so the sign is stepped over; "+-5" would then read as −5,
  // which the check below refuses.
  const char* digits = start + (*start == '+' ? 1 : 0);
  long v = 0;
  auto [ptr, ec] = std::from_chars(digits, last, v);
  if (ec == std::errc() && !(digits != start && *digits == '-')) {
    value = v;
    return ptr;
  }
  // The fallback gets the out-of-range values, which strtol saturates as fscanf does, and returns
  // nullptr when no digits start here.
  char* end = nullptr;
  v = std::strtol(start, &end, 10);
  if (end == start) return nullptr;
  value = v;
  return end;
}

const char* endOfDouble(const char* start, const char* last, double& value) {
  const char* digits = start + (*start == '+' ? 1 : 0);
  double v = 0.0;
  const char* stop = nullptr;
  auto [ptr, ec] = std::from_chars(digits, last, v);
  // On "0x1p3" from_chars stops at the 'x' after reading 0, so that case goes to strtod, which
  // reads the whole hexadecimal number; out-of-range values also go there.
  if (ec == std::errc() && !(digits != start && *digits == '-') && *ptr != 'x' && *ptr != 'X') {
    stop = ptr;
  } else {
    char* end = nullptr;
    v = std::strtod(start, &end);
    if (end == start) return nullptr;
    stop = end;
  }
  value = v;
  return stop;
}

}  // namespace

// Converts the number at pos_, widening the window until the number ends well
// inside it (or the file ends), so that no number is ever split in two.
template <typename T, typename Convert>
bool MotionReader::convertWhole(T& value, Convert convert) {
  // Starts with kLookAhead bytes in view. When the number, or the place where conversion failed,
  // ends within 8 bytes of the buffered end and the file goes on, the window widens and conversion
  // is repeated, so a field cut by the buffer is never taken as two.
  if (!skipSpace()) return false;
  ensure(kLookAhead);
  const size_t capacity = buf_.size() - 1;
  for (;;) {
    const char* start = buf_.data() + pos_;
    const char* last = buf_.data() + end_;
    T v{};
    const char* stop = convert(start, last, v);
    // An exponent mark or sign may stand just before the window's end.
    const bool mayGoOn = !eof_ && last - (stop ? stop : start) < 8;
    if (!mayGoOn) {
      if (stop == nullptr) return false;
      pos_ += static_cast<size_t>(stop - start);
      value = v;
      return true;
    }
    // The buffer holds a whole field of at most capacity bytes; a longer field is refused, not
    // split.
    if (end_ - pos_ >= capacity)
      sig::fail("ERROR - motion file field of more than %zu characters!\n", capacity - 8);
    ensure(std::min(end_ - pos_ + kLookAhead, capacity));
  }
}

bool MotionReader::readLong(int64_t& value) { return convertWhole(value, endOfLong); }

// A number followed directly by e or E is refused and the value is left unchanged, so a record
// holding "5e" stops the reading as fscanf would.
bool MotionReader::readDouble(double& value) {
  // "5e" or "5e+" is a broken number to fscanf, not a 5 followed by text.
  double v = 0.0;
  const bool ok = convertWhole(v, [](const char* start, const char* last, double& out) -> const char* {
    const char* stop = endOfDouble(start, last, out);
    return stop && (*stop == 'e' || *stop == 'E') ? nullptr : stop;
  });
  if (ok) value = v;
  return ok;
}

// Fields go into a local record, so rec keeps its old value when any field fails, although the
// reader has moved past the fields it did read.
int ReadMotRec(MotionReader& reader, MotRec& rec) {
  MotRec r;
  if (!reader.readLong(r.pri) || !reader.readDouble(r.utc) || !reader.readDouble(r.lat) ||
      !reader.readDouble(r.lon) || !reader.readDouble(r.alt))
    return 1;
  rec = r;
  return 0;
}

// ---------------------------------------------------------------------------
// Arguments

void printUsage(FILE* out) {
  sig::printLines(out, {
      "Calculates motion comp range shifts for TAMRE data.\n\n",
      "USAGE : trakel [required params] <opt params>\n",
      "e.g. 'trakel MotF=mot.txt Delay0=2.0e-6 etc...'\n\n",
      "Required:\n",
      "<MotF=m>     - motion file of ZOV PRI, UTCSec, LatDeg, LongDeg, AltM\n",
      "<Delay0=m>   - delay to first range sample (secs)\n",
      "<RefBin=n>   - the range bin to which trakel is calculated\n",
      "<A2DFreq=m>  - A/D frequency (Hz)\n",
      "<PRF=m>      - Pulse repetition frequency of stored raw data (Hz)\n",
      "<DataStartLP=n> - ZOV PRI corresponding to start of raw data\n",
      "<ProcStartLP=n> - start ZOV PRI to process (disk sector)\n",
      "<ProcEndLP=n>   - end ZOV PRI to process (disk sector)\n",
      "<LPIncr=n>      - ZOV PRI increment\n\n",
      "Optional:\n",
      "<LogF=t>       - log file name (else default name)\n",
      "<OutF=t>       - the output rng shift file (else default name)\n",
      "<OutTxtF=t>    - the output rng shift text file (else not written)\n",
      "<KernS=n>      - rng shift moving ave smooth kernel size (default 1)\n",
      "<AntDirn=L/R>  - antenna direction (default R)\n",
      "<TerAlt=m>     - average terrain altitude ASL (m) (default zero)\n",
      "<NearRngBin=m> - near rng bin processed - for geocoding (default 0)\n",
      "<FarRngBin=m>  - far rng bin processed - for geocoding (default 4095)\n",
  });
}

// A key matches only when the argument starts with the exact, case-sensitive key followed by '='.
// "OutTxtF=x" therefore does not match OutF, and an unknown argument ends parsing at once.
Params parseArgs(const std::vector<std::string>& args) {
  Params p;
  for (const std::string& arg : args) {
    auto value = [&](const char* key) -> const char* {
      const size_t n = std::strlen(key);
      if (arg.size() > n && arg.compare(0, n, key) == 0 && arg[n] == '=') return arg.c_str() + n + 1;
      return nullptr;
    };
    bool ok = true;
    if (const char* v = value("MotF")) ok = sig::scanWord(v, p.motF);
    else if (const char* v = value("Delay0")) ok = sig::scanDouble(v, p.delay0);
    else if (const char* v = value("RefBin")) ok = sig::scanLong(v, p.refBin);
    else if (const char* v = value("A2DFreq")) ok = sig::scanDouble(v, p.a2dFreq);
    else if (const char* v = value("PRF")) ok = sig::scanDouble(v, p.prf);
    else if (const char* v = value("DataStartLP")) ok = sig::scanLong(v, p.dataStartLP);
    else if (const char* v = value("ProcStartLP")) ok = sig::scanLong(v, p.procStartLP);
    else if (const char* v = value("ProcEndLP")) ok = sig::scanLong(v, p.procEndLP);
    else if (const char* v = value("LPIncr")) ok = sig::scanLong(v, p.lpIncr);
    else if (const char* v = value("LogF")) ok = sig::scanWord(v, p.logF);
    else if (const char* v = value("OutF")) ok = sig::scanWord(v, p.outF);
    else if (const char* v = value("OutTxtF")) ok = sig::scanWord(v, p.outTxtF);
    else if (const char* v = value("KernS")) ok = sig::scanLong(v, p.kernS);
    else if (const char* v = value("AntDirn")) ok = sig::scanChar(v, p.antDirn);
    else if (const char* v = value("TerAlt")) ok = sig::scanDouble(v, p.terAlt);
    else if (const char* v = value("NearRngBin")) ok = sig::scanLong(v, p.nearRngBin);
    else if (const char* v = value("FarRngBin")) ok = sig::scanLong(v, p.farRngBin);
    else if (const char* v = value("DevF")) ok = sig::scanWord(v, p.devF);
    else if (const char* v = value("EllNormal")) ok = sig::scanChar(v, p.ellNormal);
    else if (const char* v = value("FitS")) ok = sig::scanLong(v, p.fitS);
    else if (const char* v = value("FitDeg")) ok = sig::scanLong(v, p.fitDeg);
    else sig::fail("ERROR - parameter %s unknown!\n", arg.c_str());
    // The value is left as it was, and the argument is reported later by reportBadValues.
    if (!ok) p.unconverted.push_back(arg);
  }
  return p;
}

// Missing means still equal to the sentinel, so a value given as −999 (e.g. RefBin=-999) is
// reported as not specified.
int reportMissing(const Params& p, FILE* out) {
  int missing = 0;
  auto check = [&](bool isMissing, const char* msg) {
    if (isMissing) {
      std::fputs(msg, out);
      ++missing;
    }
  };
  check(p.motF.empty(), "ERROR - MotF not specified!\n");
  check(p.delay0 == kUnsetReal, "ERROR - Delay0 not specified!\n");
  check(p.refBin == kUnset, "ERROR - RefBin not specified!\n");
  check(p.procStartLP == kUnset, "ERROR - ProcStartLP not specified!\n");
  check(p.procEndLP == kUnset, "ERROR - ProcEndLP not specified!\n");
  check(p.a2dFreq == kUnsetReal, "ERROR - A2DFreq not specified!\n");
  check(p.prf == kUnsetReal, "ERROR - PRF not specified!\n");
  check(p.dataStartLP == kUnset, "ERROR - DataStartLP not specified!\n");
  check(p.lpIncr == kUnset, "ERROR - LPIncr not specified!\n");
  return missing;
}

// MotF=mot.txt gives mot.txt_trk and mot.txt_tlog.
void fillDefaults(Params& p) {
  if (p.outF.empty()) p.outF = p.motF + "_trk";
  if (p.logF.empty()) p.logF = p.motF + "_tlog";
}

// Runs every check rather than stopping at the first, so all problems are printed together.
int reportBadValues(const Params& p, FILE* out) {
  int bad = 0;
  auto refuse = [&](const char* fmt, auto... args) {
    std::fprintf(out, fmt, args...);
    ++bad;
  };
  for (const std::string& arg : p.unconverted) refuse("ERROR - parameter %s has no valid value!\n", arg.c_str());
  for (const std::string* name : {&p.motF, &p.logF, &p.outF, &p.outTxtF, &p.devF})
    if (name->size() > sig::kMaxNameChars)
      refuse("ERROR - file name %s longer than %zu characters!\n", name->c_str(), sig::kMaxNameChars);
  if (p.antDirn != 'L' && p.antDirn != 'R') refuse("ERROR - AntDirn %c unknown (L or R)!\n", p.antDirn);
  if (p.ellNormal != 'Y' && p.ellNormal != 'N') refuse("ERROR - EllNormal %c unknown (Y or N)!\n", p.ellNormal);
  // −999 is let through, because effectiveKernel treats it as 1.
  if (p.kernS < 0 && p.kernS != kUnset) refuse("ERROR - KernS %ld negative!\n", p.kernS);
  if (p.kernS > kMaxBin) refuse("ERROR - KernS %ld out of range (0 - %ld)!\n", p.kernS, kMaxBin);
  if (p.fitS < 0 || p.fitS > kMaxFitWindow) refuse("ERROR - FitS %ld out of range (0 - %ld)!\n", p.fitS, kMaxFitWindow);
  if (p.fitDeg < 0 || p.fitDeg > kMaxFitDegree)
    refuse("ERROR - FitDeg %ld out of range (0 - %ld)!\n", p.fitDeg, kMaxFitDegree);
  if (p.lpIncr <= 0) refuse("ERROR - LPIncr %ld not positive!\n", p.lpIncr);
  const struct {
    const char* name;
    double value;
    bool positive;
  } reals[] = {{"Delay0", p.delay0, false}, {"A2DFreq", p.a2dFreq, true}, {"PRF", p.prf, true}, {"TerAlt", p.terAlt, false}};
  for (const auto& r : reals) {
    if (!std::isfinite(r.value))
      refuse("ERROR - %s must be a finite number!\n", r.name);
    else if (r.positive && !(r.value > 0.0))
      refuse("ERROR - %s %g not positive!\n", r.name, r.value);
  }
  const struct {
    const char* name;
    int64_t value;
  } bins[] = {{"RefBin", p.refBin}, {"NearRngBin", p.nearRngBin}, {"FarRngBin", p.farRngBin}};
  for (const auto& b : bins)
    if (b.value < 0 || b.value > kMaxBin) refuse("ERROR - %s %ld out of range (0 - %ld)!\n", b.name, b.value, kMaxBin);
  bool prisInRange = true;
  // LPIncr is limited like the PRIs.
  for (int64_t pri : {p.dataStartLP, p.procStartLP, p.procEndLP, p.lpIncr}) {
    if (pri > kMaxPri || pri < -kMaxPri) {
      refuse("ERROR - ZOV PRI %ld out of range!\n", pri);
      prisInRange = false;
    }
  }
  // The Q5 bounds are checked only once the PRIs are in range and LPIncr is positive, so the
  // subtraction cannot overflow and the division never divides by zero.
  if (prisInRange && p.lpIncr > 0) {
    // The range-shift file numbers its records with 32-bit Q5 PRIs.
    constexpr int64_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    const int64_t first = firstQ5Of(p), last = lastQ5Of(p);
    if (first < lo || first > hi || last < lo || last > hi)
      refuse("ERROR - Q5 PRI range %ld - %ld does not fit the 32-bit PRI of the range shift file!\n", first, last);
  }
  return bad;
}

int64_t effectiveKernel(int64_t kernS) {
  // Results: 4 → 5, 0 → 1, −999 → 1, and odd sizes unchanged.
  if (kernS == kUnset) kernS = 1;
  return kernS % 2 == 0 ? kernS + 1 : kernS;
}

double effectiveTerrainAlt(double terAlt) { return terAlt == kUnsetReal ? 0.0 : terAlt; }

namespace {

// Solves the symmetric system a c = b (size m, row-major) by Gaussian
// elimination with partial pivoting; returns c[0]. A singular system (it
// cannot be with distinct abscissae) gives the mean-free fallback b[0]/a[0].
double solveFirst(std::vector<double>& a, std::vector<double>& b, int64_t m) {
  for (int64_t k = 0; k < m; ++k) {
    int64_t piv = k;
    for (int64_t r = k + 1; r < m; ++r)
      if (std::fabs(a[r * m + k]) > std::fabs(a[piv * m + k])) piv = r;
    // The negated comparison also catches NaN pivots, which then take the fallback.
    if (!(std::fabs(a[piv * m + k]) > 0.0)) return b[0] / a[0];
    if (piv != k) {
      for (int64_t c = 0; c < m; ++c) std::swap(a[k * m + c], a[piv * m + c]);
      std::swap(b[k], b[piv]);
    }
    for (int64_t r = k + 1; r < m; ++r) {
      const double f = a[r * m + k] / a[k * m + k];
      for (int64_t c = k; c < m; ++c) a[r * m + c] -= f * a[k * m + c];
      b[r] -= f * b[k];
    }
  }
  std::vector<double> c(static_cast<size_t>(m));
  for (int64_t k = m - 1; k >= 0; --k) {
    double sum = b[k];
    for (int64_t j = k + 1; j < m; ++j) sum -= a[k * m + j] * c[j];
    c[k] = sum / a[k * m + k];
  }
  return c[0];
}

}  // namespace

// The window is clipped to the sample count, and with one sample or none v is left as it is. The
// coefficients number at most w, so there are never more unknowns than samples. Each fit reads the
// copy `in`, so it never sees values already fitted.
void localPolyFit(const std::vector<int64_t>& x, std::vector<double>& v, int64_t window, int64_t degree) {
  const int64_t n = static_cast<int64_t>(v.size());
  const int64_t w = std::min(window, n);
  if (w <= 1) return;
  const int64_t m = std::min(degree, w - 1) + 1;  // coefficients
  const std::vector<double> in(v);
  std::vector<double> a(static_cast<size_t>(m * m)), b(static_cast<size_t>(m)), pw(static_cast<size_t>(2 * m));
  for (int64_t i = 0; i < n; ++i) {
    // Centres the window on i where it can: with n = 10 and w = 5, i = 0 gives lo = 0 and i = 9
    // gives lo = 5.
    const int64_t lo = std::clamp<int64_t>(i - w / 2, 0, n - w);
    // Abscissae scaled to [-1, 1] around sample i keep the system well conditioned.
    const double scale = static_cast<double>(std::max(x[i] - x[lo], x[lo + w - 1] - x[i]));
    std::fill(pw.begin(), pw.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    // pw collects the power sums Σ tᵏ up to k = 2m − 2; they fill the Hankel normal matrix a[r][c]
    // = pw[r + c], while b[k] collects Σ tᵏ·v.
    for (int64_t j = lo; j < lo + w; ++j) {
      const double t = static_cast<double>(x[j] - x[i]) / scale;
      double tk = 1.0;
      for (int64_t k = 0; k < 2 * m - 1; ++k, tk *= t) {
        pw[k] += tk;
        if (k < m) b[k] += tk * in[j];
      }
    }
    for (int64_t r = 0; r < m; ++r)
      for (int64_t c = 0; c < m; ++c) a[r * m + c] = pw[r + c];
    v[i] = solveFirst(a, b, m);
  }
}

// Half the speed of light times the two-way delay: Delay0 2e-6 s, bin 120 and A2DFreq 12e6 Hz give
// 1.2e-5 s, i.e. 1798.752 m.
double slantRange(const Params& p, int64_t bin) {
  return kHalfLightSpeed * (p.delay0 + static_cast<double>(bin) / p.a2dFreq);
}

// ---------------------------------------------------------------------------
// The run

void run(const Params& p, sig::Report& report) {
  // Runs before any file is opened, so a refused name destroys nothing.
  refuseOverwrites(p);
  RunFiles f;
  f.mot = sig::File(p.motF, "r");
  if (!f.mot.is_open()) sig::fail("ERROR - Unable to input motion file %s!\n", p.motF.c_str());
  // From here on, errors land in the log through report, except where the log is closed first.
  if (!report.openLog(p.logF)) sig::fail("ERROR - Unable to open output log file %s!\n", p.logF.c_str());
  FILE* log = report.out();
  const int64_t kern = effectiveKernel(p.kernS);
  const double terAlt = effectiveTerrainAlt(p.terAlt);
  writeLogHeader(log, p, kern, terAlt);

  MotionReader reader(f.mot);
  const Selection sel = selectRecords(reader, p);
  if (sel.count == 0) sig::fail("ERROR - no motion records found within proc range!\n");
  if (sel.count == 1) sig::fail("ERROR - only one valid motion record found!\n");
  // Only a warning; computeShifts later skips such records.
  if (sel.firstBadIndex != 0)
    std::fprintf(log,
                 "WARNING - motion record %ld (ZOV PRI %ld) is out of PRI order or closer than LPIncr "
                 "to the one before!\n",
                 sel.firstBadIndex, sel.firstBadPri);

  Geometry g;
  g.start = geo::toEcef(sel.start.lat, sel.start.lon, sel.start.alt);
  // The end point takes the start altitude, so the reference track is level.
  g.end = geo::toEcef(sel.end.lat, sel.end.lon, sel.start.alt);
  g.distance = geo::distance(g.start, g.end);
  // Whole stored pulses between the records over the PRF; an end record less than LPIncr beyond
  // the start gives zero, which is refused.
  g.duration = static_cast<double>((sel.end.pri - sel.start.pri) / p.lpIncr) / p.prf;
  if (g.duration == 0.0) sig::fail("ERROR - processed motion duration zero!\n");
  writeFlightReport(log, p, sel, g);

  try {
    // sig::FatalError from the geometry helpers is rethrown after the log is closed.
    buildGeometry(g, p, sel, terAlt);
  } catch (const sig::FatalError&) {
    report.closeLog();  // the geometry helpers' messages go to standard output
    throw;
  }
  for (const Vec3* v : {&g.groundStart, &g.trackStart, &g.trackEnd, &g.nearStart, &g.nearEnd, &g.farStart, &g.farEnd})
    if (!finite(*v) || !std::isfinite(g.refLook))
      sig::fail("ERROR - reference geometry is not finite (check the motion records, Delay0, A2DFreq and the range bins)!\n");

  Shifts s;
  computeShifts(s, reader, p, sel, g);
  // Outputs are opened only after both passes and the geometry checks have passed.
  openOutputs(f, p, report);
  const MaxShift max = writeShifts(p, sel, s, f);
  writeResultReport(log, p, g, s, max);

  // Close results are checked because buffered write errors may only show on close.
  if (!f.out.close()) sig::fail("ERROR - writing output file %s failed!\n", p.outF.c_str());
  if (f.txt.is_open() && !f.txt.close()) sig::fail("ERROR - writing output text file %s failed!\n", p.outTxtF.c_str());
  if (f.dev.is_open() && !f.dev.close()) sig::fail("ERROR - writing output deviation file %s failed!\n", p.devF.c_str());
  f.mot.close();
  // The log is closed last, so the result report and every earlier message reach it before its
  // write status is checked.
  if (!report.closeLog()) sig::fail("ERROR - writing log file %s failed!\n", p.logF.c_str());
  std::fprintf(stdout, "DONE!\n");
}

}  // namespace trakel
