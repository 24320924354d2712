// pulsor: the motion compensation across the whole swath. trakel's shift
// straightens the flight for one look angle (its reference bin); the
// deviation file gives the platform's offset from the reference track, from
// which the residual of every other bin follows, on flat terrain.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pulsor.h"

namespace pulsor {

namespace {
constexpr int64_t kDeviationRecord = 12;  // int32 PRI, float32 cross-track, float32 vertical
}  // namespace

DeviationFile::DeviationFile(const std::string& path, int64_t startPRI, int64_t lines, int64_t presum)
    : startPRI_(startPRI), presum_(presum) {
  fp_ = sig::File(path, "rb", 1 << 16);
  if (!fp_.is_open()) sig::fail("ERROR - deviation file %s not opened!\n", path.c_str());
  const int64_t length = sig::streamSize(fp_);
  int32_t first = 0;
  if (!sig::readAll(fp_, &first, sizeof first)) sig::fail("ERROR - deviation file size %ld too small!\n", length);
  pri0_ = first;
  if (startPRI < pri0_)
    sig::fail("ERROR - deviation file starts at PRI %ld, after TrakelStartPRI %ld!\n", pri0_, startPRI);
  // The record of the first input line of the last output line must be there.
  int64_t last = 0, needed = 0;
  const bool overflow = __builtin_mul_overflow(lines - 1, presum, &last) ||
                        __builtin_add_overflow(last, startPRI - pri0_ + 1, &last) ||
                        __builtin_mul_overflow(last, kDeviationRecord, &needed);
  if (overflow || length < needed) sig::fail("ERROR - deviation file size %ld too small!\n", length);
}

void DeviationFile::next(int64_t line, double& cross, double& vert) {
  const int64_t pri = startPRI_ + line * presum_;
  struct {
    int32_t pri;
    float cross, vert;
  } rec{};
  static_assert(sizeof rec == kDeviationRecord);
  if (fseeko(fp_, (pri - pri0_) * kDeviationRecord, SEEK_SET) != 0 || !sig::readAll(fp_, &rec, sizeof rec))
    sig::fail("ERROR - in read from deviation file (PRI %ld)!\n", pri);
  if (rec.pri != pri)
    sig::fail("ERROR - deviation file record holds PRI %ld where %ld was expected!\n", static_cast<int64_t>(rec.pri),
              pri);
  if (!std::isfinite(rec.cross) || !std::isfinite(rec.vert))
    sig::fail("ERROR - deviation of PRI %ld is not a finite number!\n", pri);
  cross = rec.cross;
  vert = rec.vert;
}

SwathGeometry::SwathGeometry(const Config& c) {
  const Params& p = c.p;
  const double halfC = kLightSpeed / 2.0;
  const double H = p.devTrackHeight - p.devTerrainHeight;
  // Look angle from the vertical for slant range R on flat terrain H below
  // the track; straight down when R does not reach the ground.
  auto look = [H](double R, double& s, double& co) {
    co = H <= R ? H / R : 1.0;
    s = std::sqrt(std::max(0.0, 1.0 - co * co));
  };
  const int64_t n = p.rngBinsToProcess;
  range_.resize(static_cast<size_t>(n));
  sinLook_.resize(range_.size());
  cosLook_.resize(range_.size());
  for (int64_t b = 0; b < n; ++b) {
    range_[b] = halfC * (p.devDelay0 + static_cast<double>(p.startRngBin + b) / p.a2dFreq);
    look(range_[b], sinLook_[b], cosLook_[b]);
  }
  againstApplied_ = p.devRefBin < 0;
  refRange_ = halfC * (p.devDelay0 + static_cast<double>(std::max<int64_t>(p.devRefBin, 0)) / p.a2dFreq);
  look(refRange_, refSin_, refCos_);
}

double SwathGeometry::excess(double R, double s, double c, double cross, double vert) {
  // The ground point lies R s across and R c below the reference track.
  const double dy = R * s - cross, dz = R * c + vert;
  return std::sqrt(dy * dy + dz * dz) - R;
}

void SwathGeometry::residuals(double cross, double vert, double applied, double* dr) const {
  // What the first-order correction took out, as a range excess.
  const double ref = againstApplied_ ? -applied : excess(refRange_, refSin_, refCos_, cross, vert);
  for (size_t b = 0; b < range_.size(); ++b) dr[b] = ref - excess(range_[b], sinLook_[b], cosLook_[b], cross, vert);
}

void applyBinPhases(double* work, int64_t n, const double* dr, int64_t phaseSign, double freq) {
  const double k = static_cast<double>(phaseSign) * 4.0 * kPi * freq / kLightSpeed;
  for (int64_t b = 0; b < n; ++b) {
    const double a = dr[b] * k, cs = std::cos(a), sn = std::sin(a);
    const double re = work[2 * b], im = work[2 * b + 1];
    work[2 * b] = re * cs - im * sn;
    work[2 * b + 1] = re * sn + im * cs;
  }
}

void shiftPerBin(double* work, int64_t n, const double* x, int64_t K, double* scratch) {
  std::memcpy(scratch, work, static_cast<size_t>(2 * n) * sizeof(double));
  for (int64_t b = 0; b < n; ++b) {
    if (!(std::fabs(x[b]) > 0.1)) continue;
    const double at = static_cast<double>(b) - x[b];  // where the new bin's value lies on the old line
    double re = 0.0, im = 0.0;
    if (!(std::fabs(x[b]) < static_cast<double>(n))) {
      // the source lies off the line (or is not a number)
    } else if (K == 1) {
      const double r = std::round(at);
      if (r >= 0.0 && r < static_cast<double>(n)) {
        re = scratch[2 * static_cast<int64_t>(r)];
        im = scratch[2 * static_cast<int64_t>(r) + 1];
      }
    } else {
      const int64_t first = static_cast<int64_t>(std::floor(at)) - K / 2 + 1;
      const int64_t lo = std::max<int64_t>(first, 0), hi = std::min(first + K, n);
      // sin((at - m) pi) only changes sign from one tap to the next.
      double sinZ = std::sin((at - static_cast<double>(lo)) * kPi);
      for (int64_t m = lo; m < hi; ++m, sinZ = -sinZ) {
        const double z = (at - static_cast<double>(m)) * kPi;
        const double g = std::fabs(z) < 1e-5 ? 1.0 : sinZ / z;
        re += g * scratch[2 * m];
        im += g * scratch[2 * m + 1];
      }
    }
    work[2 * b] = re;
    work[2 * b + 1] = im;
  }
}

}  // namespace pulsor
