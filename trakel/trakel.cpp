#include "trakel/trakel.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>

#include "progrun.h"
#include "trakel/geodesy.h"

namespace trakel {

namespace {

constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kLookAhead = 4096;  // bytes kept in view while converting a number
constexpr int64_t kMaxPri = (int64_t{1} << 62) - 1;  // differences of two PRIs fit in 64 bits

// ---------------------------------------------------------------------------
// Argument conversions, with the leniency of sscanf: a valid leading part is
// taken, a value with none leaves the previous one.

void convertString(const char* text, std::string& out) {
  while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
  const char* end = text;
  while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (end != text) out.assign(text, end);
}

void convertLong(const char* text, int64_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end != text) out = v;
}

void convertDouble(const char* text, double& out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end != text) out = v;
}

void convertChar(const char* text, char& out) {
  if (*text) out = *text;
}

// ---------------------------------------------------------------------------
// Small vector helpers on ECEF triples.

struct Vec3 {
  double v[3] = {0.0, 0.0, 0.0};
  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
};

Vec3 operator+(const Vec3& a, const Vec3& b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Vec3 operator*(const Vec3& a, double s) { return {{a[0] * s, a[1] * s, a[2] * s}}; }

Vec3 ecefOf(double latDeg, double lonDeg, double alt) {
  Vec3 out;
  ConvToCartesECEF(out.v, latDeg * geo::kDegToRad, lonDeg * geo::kDegToRad, alt);
  return out;
}

struct LatLonAlt {
  double latDeg, lonDeg, alt;
};

LatLonAlt geodeticOf(const Vec3& p) {
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  return {llh[0] * geo::kRadToDeg, llh[1] * geo::kRadToDeg, llh[2]};
}

Vec3 groundPoint(char antDirn, double range, double look, const Vec3& platform, const Vec3& track) {
  Vec3 out;
  CalcGrndRefPt(antDirn, out.v, range, look, platform.v, track.v);
  return out;
}

// ---------------------------------------------------------------------------

// Writes msg to the log and ends the run (the message has been shown).
[[noreturn]] void logFail(FILE* log, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void logFail(FILE* log, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(log, fmt, ap);
  va_end(ap);
  throw sig::FatalError("", 1);
}

// The files of a run, opened in the order the program promises.
struct RunFiles {
  sig::File log;
  sig::File mot;
  sig::File out;
  sig::File txt;
};

RunFiles openFiles(const Params& p) {
  RunFiles f;
  f.log = sig::File(p.logF, "wt");
  if (!f.log.is_open()) sig::fail("ERROR - Unable to open output log file %s!\n", p.logF.c_str());
  f.mot = sig::File(p.motF, "r");
  if (!f.mot.is_open()) sig::fail("ERROR - Unable to input motion file %s!\n", p.motF.c_str());
  f.out = sig::File(p.outF, "wb");
  if (!f.out.is_open()) sig::fail("ERROR - Unable to open output file %s!\n", p.outF.c_str());
  if (!p.outTxtF.empty()) {
    f.txt = sig::File(p.outTxtF, "w");
    if (!f.txt.is_open()) sig::fail("ERROR - Unable to open output text file %s!\n", p.outTxtF.c_str());
  }
  return f;
}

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
  int64_t count = 0;
  double altSum = 0.0;
  MotRec start;
  MotRec end;
  int64_t firstBadIndex = 0;  // file record number (from 1) of the first record out of order
  int64_t firstBadPri = 0;
};

void checkRecordPri(FILE* log, const MotRec& rec) {
  if (rec.pri > kMaxPri || rec.pri < -kMaxPri)
    logFail(log, "ERROR - motion record ZOV PRI %ld out of range!\n", rec.pri);
}

Selection selectRecords(MotionReader& reader, const Params& p, FILE* log) {
  Selection sel;
  MotRec rec;
  int64_t index = 0;
  while (ReadMotRec(reader, rec) == 0) {
    ++index;
    checkRecordPri(log, rec);
    if (sel.count == 0 && rec.pri >= p.procStartLP) sel.start = rec;
    if (sel.count > 0 || rec.pri >= p.procStartLP) {
      if (sel.count > 0 && sel.firstBadIndex == 0 && rec.pri - sel.end.pri < p.lpIncr) {
        sel.firstBadIndex = index;
        sel.firstBadPri = rec.pri;
      }
      ++sel.count;
      sel.altSum += rec.alt;
      sel.end = rec;
    }
    if (rec.pri >= p.procEndLP) break;
  }
  return sel;
}

// The reference geometry built from the first and last selected records.
struct Geometry {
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

void buildGeometry(Geometry& g, const Params& p, const Selection& sel, double terAlt) {
  g.track = g.end - g.start;
  g.velocity = g.track * (1.0 / g.duration);
  g.refRange = slantRange(p, p.refBin);
  const double height = sel.start.alt - terAlt;
  g.refLook = CalcLookAngleRad(height, g.refRange);
  g.groundStart = groundPoint(p.antDirn, g.refRange, g.refLook, g.start, g.track);

  const double priTime = static_cast<double>(p.lpIncr) * p.prf;
  g.trackStart = g.start - g.velocity * (static_cast<double>(sel.start.pri - p.procStartLP) / priTime);
  g.trackEnd = g.end - g.velocity * (static_cast<double>(sel.end.pri - p.procEndLP) / priTime);

  const double nearRange = slantRange(p, p.nearRngBin);
  const double farRange = slantRange(p, p.farRngBin);
  const double nearLook = CalcLookAngleRad(height, nearRange);
  const double farLook = CalcLookAngleRad(height, farRange);
  g.nearStart = groundPoint(p.antDirn, nearRange, nearLook, g.trackStart, g.track);
  g.nearEnd = groundPoint(p.antDirn, nearRange, nearLook, g.trackEnd, g.track);
  g.farStart = groundPoint(p.antDirn, farRange, farLook, g.trackStart, g.track);
  g.farEnd = groundPoint(p.antDirn, farRange, farLook, g.trackEnd, g.track);
}

// The range shifts of the selected records.
struct Shifts {
  std::vector<int64_t> pri;
  std::vector<double> raw;
  std::vector<double> smooth;
  Vec3 groundEnd;  // ground reference point of the last record
};

void computeShifts(Shifts& s, MotionReader& reader, const Params& p, const Selection& sel,
                   const Geometry& g, FILE* log) {
  try {
    s.pri.resize(static_cast<size_t>(sel.count));
    s.raw.resize(static_cast<size_t>(sel.count));
    s.smooth.resize(static_cast<size_t>(sel.count));
  } catch (const std::bad_alloc&) {
    logFail(log, "ERROR - in shift array allocation!\n");
  }
  // The motion file is read twice: a pipe cannot be.
  if (!reader.rewind()) logFail(log, "ERROR - motion file %s cannot be read a second time!\n", p.motF.c_str());
  MotRec rec;
  bool found = false;
  while (ReadMotRec(reader, rec) == 0) {
    if (rec.pri > sel.start.pri) {
      found = true;
      break;
    }
  }
  if (!found) logFail(log, "ERROR - motion record not found!\n");

  s.pri[0] = sel.start.pri;
  s.raw[0] = 0.0;
  s.groundEnd = g.groundStart;
  size_t filled = 1;
  while (filled < s.pri.size()) {
    checkRecordPri(log, rec);
    const double t = static_cast<double>((rec.pri - sel.start.pri) / p.lpIncr) / p.prf;
    const Vec3 ground = g.groundStart + g.velocity * t;
    const Vec3 platform = ecefOf(rec.lat, rec.lon, rec.alt);
    s.pri[filled] = rec.pri;
    s.raw[filled] = g.refRange - CalcCartesDist(ground.v, platform.v);
    s.groundEnd = ground;
    ++filled;
    if (filled < s.pri.size() && ReadMotRec(reader, rec) != 0) break;
  }
  // A file whose records are out of order may run out before every element
  // is filled: work with the records actually read.
  s.pri.resize(filled);
  s.raw.resize(filled);
  s.smooth.resize(filled);

  if (MovingAveSmooth(s.raw.data(), s.smooth.data(), static_cast<int64_t>(filled), effectiveKernel(p.kernS)) != 0)
    logFail(log, "ERROR - in moving ave function call!\n");
}

// Writes the range-shift records (and their text copy) one Q5 PRI at a time.
class ShiftWriter {
 public:
  ShiftWriter(const Params& p, FILE* bin, FILE* txt, FILE* log, int64_t firstQ5)
      : p_(p), bin_(bin), txt_(txt), log_(log), q5_(firstQ5) {}

  void write(float value) {
    if (txt_ && !writeTextLine(static_cast<double>(q5_) / p_.prf, static_cast<double>(value)))
      logFail(log_, "ERROR - writing output text file %s failed!\n", p_.outTxtF.c_str());
    const int32_t pri = static_cast<int32_t>(q5_);
    char rec[8];
    std::memcpy(rec, &pri, 4);
    std::memcpy(rec + 4, &value, 4);
    if (std::fwrite(rec, 1, 8, bin_) != 8)
      logFail(log_, "ERROR - writing output file %s failed!\n", p_.outF.c_str());
    ++q5_;
  }
  int64_t counter() const { return q5_; }

 private:
  // "%f\t%f\n": six decimals, correctly rounded like printf's %f (a tie
  // cannot occur at six decimals), written without printf's overhead.
  bool writeTextLine(double seconds, double shift) {
    char line[2 * 330 + 2];
    char* const last = line + sizeof line;
    auto r1 = std::to_chars(line, last, seconds, std::chars_format::fixed, 6);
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
  FILE* log_;
  int64_t q5_;
};

struct MaxShift {
  float value = 0.0f;
  int64_t q5 = kUnset;
};

// Number of records the file will hold (saturating far beyond anything a
// 32-bit Q5 PRI can number).
int64_t recordsToWrite(const Params& p, const Selection& sel, const Shifts& s) {
  constexpr int64_t kCap = int64_t{1} << 62;
  auto add = [](int64_t total, int64_t more) { return more > kCap - total ? kCap : total + more; };
  int64_t total = (sel.start.pri - p.procStartLP) / p.lpIncr + 1;
  for (size_t i = 0; i + 1 < s.pri.size(); ++i) {
    const int64_t m = (s.pri[i + 1] - s.pri[i]) / p.lpIncr;
    if (m > 0) total = add(total, m);
  }
  const int64_t q = (p.procEndLP - sel.end.pri) / p.lpIncr;
  if (q > 0) total = add(total, q);
  return total;
}

MaxShift writeShifts(const Params& p, const Selection& sel, const Shifts& s, RunFiles& f) {
  const int64_t firstQ5 = (p.procStartLP - p.dataStartLP) / p.lpIncr;
  const bool firstFits =
      firstQ5 >= std::numeric_limits<int32_t>::min() && firstQ5 <= std::numeric_limits<int32_t>::max();
  const int64_t lastQ5 = firstFits ? firstQ5 + recordsToWrite(p, sel, s) - 1 : firstQ5;
  if (!firstFits || lastQ5 > std::numeric_limits<int32_t>::max())
    logFail(f.log, "ERROR - Q5 PRI range %ld - %ld does not fit the 32-bit PRI of the range shift file!\n",
            firstQ5, lastQ5);

  ShiftWriter w(p, f.out, f.txt.is_open() ? f.txt.get() : nullptr, f.log, firstQ5);
  MaxShift max;
  float value = 0.0f;

  const int64_t leading = (sel.start.pri - p.procStartLP) / p.lpIncr;
  for (int64_t k = 0; k <= leading; ++k) w.write(value);

  for (size_t i = 0; i + 1 < s.pri.size(); ++i) {
    const int64_t m = (s.pri[i + 1] - s.pri[i]) / p.lpIncr;
    if (m <= 0) continue;
    const double step = (s.smooth[i + 1] - s.smooth[i]) / static_cast<double>(m);
    for (int64_t k = 1; k <= m; ++k) {
      value = static_cast<float>(s.smooth[i] + static_cast<double>(k) * step);
      if (std::fabs(value) > std::fabs(max.value)) {
        max.value = value;
        max.q5 = w.counter();
      }
      w.write(value);
    }
  }

  const int64_t trailing = (p.procEndLP - sel.end.pri) / p.lpIncr;
  for (int64_t k = 0; k < trailing; ++k) w.write(value);
  return max;
}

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

void writePoint(FILE* log, const char* latFmt, const char* lonFmt, const char* altFmt, const Vec3& p) {
  const LatLonAlt g = geodeticOf(p);
  std::fprintf(log, latFmt, g.latDeg);
  std::fprintf(log, lonFmt, g.lonDeg);
  std::fprintf(log, altFmt, g.alt);
}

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
  if (end_ - pos_ >= bytes || eof_) return;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  while (end_ < bytes && !eof_) {
    const size_t room = buf_.size() - 1 - end_;
    const size_t got = std::fread(buf_.data() + end_, 1, room, fp_);
    end_ += got;
    if (got < room) eof_ = true;
  }
  buf_[end_] = '\0';
}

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
bool MotionReader::readLong(int64_t& value) {
  if (!skipSpace()) return false;
  ensure(kLookAhead);
  const char* start = buf_.data() + pos_;
  const char* last = buf_.data() + end_;
  const char* digits = start + (*start == '+' ? 1 : 0);
  long v = 0;
  auto [ptr, ec] = std::from_chars(digits, last, v);
  if (ec == std::errc() && !(digits != start && *digits == '-')) {
    pos_ += static_cast<size_t>(ptr - start);
    value = v;
    return true;
  }
  char* end = nullptr;
  v = std::strtol(start, &end, 10);
  if (end == start) return false;
  pos_ += static_cast<size_t>(end - start);
  value = v;
  return true;
}

bool MotionReader::readDouble(double& value) {
  if (!skipSpace()) return false;
  ensure(kLookAhead);
  const char* start = buf_.data() + pos_;
  const char* last = buf_.data() + end_;
  const char* digits = start + (*start == '+' ? 1 : 0);
  double v = 0.0;
  const char* stop = nullptr;
  auto [ptr, ec] = std::from_chars(digits, last, v);
  if (ec == std::errc() && !(digits != start && *digits == '-') && *ptr != 'x' && *ptr != 'X') {
    stop = ptr;
  } else {
    char* end = nullptr;
    v = std::strtod(start, &end);
    if (end == start) return false;
    stop = end;
  }
  // "5e" or "5e+" is a broken number to fscanf, not a 5 followed by text.
  if (*stop == 'e' || *stop == 'E') return false;
  pos_ += static_cast<size_t>(stop - start);
  value = v;
  return true;
}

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

Params parseArgs(const std::vector<std::string>& args) {
  Params p;
  for (const std::string& arg : args) {
    auto value = [&](const char* key) -> const char* {
      const size_t n = std::strlen(key);
      if (arg.size() > n && arg.compare(0, n, key) == 0 && arg[n] == '=') return arg.c_str() + n + 1;
      return nullptr;
    };
    if (const char* v = value("MotF")) convertString(v, p.motF);
    else if (const char* v = value("Delay0")) convertDouble(v, p.delay0);
    else if (const char* v = value("RefBin")) convertLong(v, p.refBin);
    else if (const char* v = value("A2DFreq")) convertDouble(v, p.a2dFreq);
    else if (const char* v = value("PRF")) convertDouble(v, p.prf);
    else if (const char* v = value("DataStartLP")) convertLong(v, p.dataStartLP);
    else if (const char* v = value("ProcStartLP")) convertLong(v, p.procStartLP);
    else if (const char* v = value("ProcEndLP")) convertLong(v, p.procEndLP);
    else if (const char* v = value("LPIncr")) convertLong(v, p.lpIncr);
    else if (const char* v = value("LogF")) convertString(v, p.logF);
    else if (const char* v = value("OutF")) convertString(v, p.outF);
    else if (const char* v = value("OutTxtF")) convertString(v, p.outTxtF);
    else if (const char* v = value("KernS")) convertLong(v, p.kernS);
    else if (const char* v = value("AntDirn")) convertChar(v, p.antDirn);
    else if (const char* v = value("TerAlt")) convertDouble(v, p.terAlt);
    else if (const char* v = value("NearRngBin")) convertLong(v, p.nearRngBin);
    else if (const char* v = value("FarRngBin")) convertLong(v, p.farRngBin);
    else sig::fail("ERROR - parameter %s unknown!\n", arg.c_str());
  }
  return p;
}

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

void fillDefaults(Params& p) {
  if (p.outF.empty()) p.outF = p.motF + "_trk";
  if (p.logF.empty()) p.logF = p.motF + "_tlog";
}

int reportBadValues(const Params& p, FILE* out) {
  int bad = 0;
  for (const std::string* name : {&p.motF, &p.logF, &p.outF, &p.outTxtF}) {
    if (name->size() > kMaxNameLength) {
      std::fprintf(out, "ERROR - file name %s longer than %zu characters!\n", name->c_str(), kMaxNameLength);
      ++bad;
    }
  }
  if (p.antDirn != 'L' && p.antDirn != 'R') {
    std::fprintf(out, "ERROR - AntDirn %c unknown (L or R)!\n", p.antDirn);
    ++bad;
  }
  if (p.kernS < 0 && p.kernS != kUnset) {
    std::fprintf(out, "ERROR - KernS %ld negative!\n", p.kernS);
    ++bad;
  }
  if (p.lpIncr <= 0) {
    std::fprintf(out, "ERROR - LPIncr %ld not positive!\n", p.lpIncr);
    ++bad;
  }
  if (!(p.prf > 0.0)) {
    std::fprintf(out, "ERROR - PRF %g not positive!\n", p.prf);
    ++bad;
  }
  if (!(p.a2dFreq > 0.0)) {
    std::fprintf(out, "ERROR - A2DFreq %g not positive!\n", p.a2dFreq);
    ++bad;
  }
  for (int64_t pri : {p.dataStartLP, p.procStartLP, p.procEndLP, p.lpIncr}) {
    if (pri > kMaxPri || pri < -kMaxPri) {
      std::fprintf(out, "ERROR - ZOV PRI %ld out of range!\n", pri);
      ++bad;
    }
  }
  return bad;
}

int64_t effectiveKernel(int64_t kernS) {
  if (kernS == kUnset) kernS = 1;
  return kernS % 2 == 0 ? kernS + 1 : kernS;
}

double effectiveTerrainAlt(double terAlt) { return terAlt == kUnsetReal ? 0.0 : terAlt; }

double slantRange(const Params& p, int64_t bin) {
  return kHalfLightSpeed * (p.delay0 + static_cast<double>(bin) / p.a2dFreq);
}

// ---------------------------------------------------------------------------
// The run

void run(const Params& p, FILE* out) {
  RunFiles f = openFiles(p);
  const int64_t kern = effectiveKernel(p.kernS);
  const double terAlt = effectiveTerrainAlt(p.terAlt);
  writeLogHeader(f.log, p, kern, terAlt);

  MotionReader reader(f.mot);
  const Selection sel = selectRecords(reader, p, f.log);
  if (sel.count == 0) logFail(f.log, "ERROR - no motion records found within proc range!\n");
  if (sel.count == 1) logFail(f.log, "ERROR - only one valid motion record found!\n");
  if (sel.firstBadIndex != 0)
    std::fprintf(f.log,
                 "WARNING - motion record %ld (ZOV PRI %ld) is out of PRI order or closer than LPIncr "
                 "to the one before!\n",
                 sel.firstBadIndex, sel.firstBadPri);

  Geometry g;
  g.start = ecefOf(sel.start.lat, sel.start.lon, sel.start.alt);
  g.end = ecefOf(sel.end.lat, sel.end.lon, sel.start.alt);
  g.distance = CalcCartesDist(g.start.v, g.end.v);
  g.duration = static_cast<double>((sel.end.pri - sel.start.pri) / p.lpIncr) / p.prf;
  if (g.duration == 0.0) logFail(f.log, "ERROR - processed motion duration zero!\n");
  writeFlightReport(f.log, p, sel, g);

  buildGeometry(g, p, sel, terAlt);

  Shifts s;
  computeShifts(s, reader, p, sel, g, f.log);
  const MaxShift max = writeShifts(p, sel, s, f);
  writeResultReport(f.log, p, g, s, max);

  if (!f.out.close()) logFail(f.log, "ERROR - writing output file %s failed!\n", p.outF.c_str());
  if (f.txt.is_open() && !f.txt.close())
    logFail(f.log, "ERROR - writing output text file %s failed!\n", p.outTxtF.c_str());
  f.mot.close();
  if (!f.log.close()) sig::fail("ERROR - writing log file %s failed!\n", p.logF.c_str());
  std::fprintf(out, "DONE!\n");
}

}  // namespace trakel
