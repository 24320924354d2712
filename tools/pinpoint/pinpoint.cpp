/*
 * Measures point-target quality in a focused image. loadImage reads a raw sample file into complex
 * or amplitude pixels. findPeaks, or readTargets followed by refinePeak, chooses the target
 * pixels. measureCut takes a cut through a target along range or azimuth, upsamples it with a
 * zero-padded spectrum and gives its power profile to measureProfile, which yields the peak
 * position, the half-power width (irw) and the peak and integrated sidelobe ratios in dB.
 * theoretical and theoreticalChirp build ideal responses, from window constants or from a chirp,
 * and pass them through the same measureProfile so that measured and ideal values are computed
 * alike.
 */
#include "pinpoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datatype.h"
#include "progrun.h"
#include "sigcore.h"

namespace pinpoint {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Reads one sample of the given type code in host byte order; any code above 3 is read as an
// 8-byte double. Copying the bytes into the variable, rather than casting the pointer, allows any
// alignment of p within the row.
double sampleAt(const unsigned char* p, int64_t type) {
  switch (type) {
    case 0: return *p;
    case 1: { uint16_t v; std::copy(p, p + 2, reinterpret_cast<unsigned char*>(&v)); return v; }
    case 2: { int32_t v; std::copy(p, p + 4, reinterpret_cast<unsigned char*>(&v)); return v; }
    case 3: { float v; std::copy(p, p + 4, reinterpret_cast<unsigned char*>(&v)); return v; }
    default: { double v; std::copy(p, p + 8, reinterpret_cast<unsigned char*>(&v)); return v; }
  }
}

// A device or a pipe could block the open or never end: only regular files
// are read (a missing file or a directory fails at the open).
void requireRegular(const std::string& path, const char* what) {
  // The error-code form of status does not throw. For a missing path, exists is false, so the open
  // that follows reports it.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_directory(st) && !std::filesystem::is_regular_file(st))
    sig::fail("ERROR - %s file %s is not a regular file!\n", what, path.c_str());
}

// Detection 1 (magnitude) passes through unchanged. Power takes a square root, with negative
// values clamped to 0. Any other code is read as power in dB: 10 dB gives sqrt(10), about 3.16.
double toAmplitude(double v, int64_t detection) {
  if (detection == 1) return v;
  if (detection == 2) return std::sqrt(std::max(v, 0.0));
  return std::sqrt(std::pow(10.0, v / 10.0));  // power in dB
}

}  // namespace

Image loadImage(const ImageDesc& desc) {
  const int64_t bytes = sig::sampleBytes(desc.type);
  if (bytes == 0) sig::fail("ERROR - Unknown data type %ld!\n", static_cast<long>(desc.type));
  if (desc.detection < 0 || desc.detection > 3)
    sig::fail("ERROR - detection %ld invalid (0 complex, 1 magnitude, 2 power, 3 dB)!\n", static_cast<long>(desc.detection));
  // These limits keep width*height, rowBytes and rowBytes*height well inside int64_t.
  if (desc.width < 1 || desc.height < 1 || desc.width > (int64_t{1} << 24) || desc.height > (int64_t{1} << 24) ||
      desc.width * desc.height > (int64_t{1} << 30))
    sig::fail("ERROR - image size %ld x %ld invalid!\n", static_cast<long>(desc.width), static_cast<long>(desc.height));
  const bool complex = desc.detection == 0;
  const int64_t rowValues = desc.width * (complex ? 2 : 1);
  const int64_t rowBytes = rowValues * bytes;
  requireRegular(desc.file, "input image");
  sig::File in;
  // The file is opened only when it is a regular file, so a missing path or a directory leaves
  // `in` closed and reaches the not-found message.
  if (std::filesystem::is_regular_file(desc.file)) in = sig::File(desc.file, "rb");
  if (!in.is_open()) sig::fail("ERROR: input image file %s not found/opened!\n", desc.file.c_str());
  const int64_t size = sig::streamSize(in);
  // A longer file is accepted; only the first rowBytes*height bytes are read. Example: complex
  // float, 100 x 50, needs 100*2*4*50 = 40000 bytes.
  if (size < rowBytes * desc.height)
    sig::fail("ERROR - image file %s holds %ld bytes, %ld needed!\n", desc.file.c_str(), static_cast<long>(size),
              static_cast<long>(rowBytes * desc.height));
  // Complex unsigned samples, type 0 or 1, have these offsets subtracted from both parts.
  double dc = 0.0;
  if (complex && desc.type == 0) dc = 127.0;
  if (complex && desc.type == 1) dc = 32767.0;

  Image img;
  img.width = desc.width;
  img.height = desc.height;
  // Detected images keep amplitude in re and leave im at zero; complex images keep both parts.
  img.detected = !complex;
  img.re.assign(static_cast<size_t>(desc.width * desc.height), 0.0);
  img.im.assign(img.re.size(), 0.0);
  // Rows are read one at a time into this buffer; complex rows hold re and im interleaved, pixel
  // by pixel.
  std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
  for (int64_t r = 0; r < desc.height; ++r) {
    if (!sig::readAll(in, row.data(), row.size())) sig::fail("ERROR - in reading image file %s!\n", desc.file.c_str());
    for (int64_t c = 0; c < desc.width; ++c) {
      const size_t i = static_cast<size_t>(r * desc.width + c);
      if (complex) {
        img.re[i] = sampleAt(&row[static_cast<size_t>(2 * c * bytes)], desc.type) - dc;
        img.im[i] = sampleAt(&row[static_cast<size_t>((2 * c + 1) * bytes)], desc.type) - dc;
      } else {
        img.re[i] = toAmplitude(sampleAt(&row[static_cast<size_t>(c * bytes)], desc.type), desc.detection);
      }
    }
  }
  return img;
}

// Interpolates by `factor`: the n-point spectrum is spread over n*factor points with zeros
// inserted, then transformed back. The result holds n*factor interleaved complex values, and input
// sample i lies near output index i*factor.
std::vector<double> upsample(const std::vector<double>& re, const std::vector<double>& im, int factor) {
  const int64_t n = static_cast<int64_t>(re.size());
  std::vector<double> x(static_cast<size_t>(2 * n));
  for (int64_t i = 0; i < n; ++i) {
    x[2 * i] = re[i];
    x[2 * i + 1] = im[i];
  }
  CFFT(x.data(), n, -1);
  // Zeros go where the spectrum is weakest, so that the band stays in one piece.
  const int64_t w = std::max<int64_t>(1, n / 8);
  int64_t best = 0;
  double bestEnergy = -1;
  // Slides the circular window over every start k0 and keeps the first start with the least
  // energy.
  for (int64_t k0 = 0; k0 < n; ++k0) {
    double e = 0;
    for (int64_t j = 0; j < w; ++j) {
      const int64_t k = (k0 + j) % n;
      e += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    }
    if (bestEnergy < 0 || e < bestEnergy) {
      bestEnergy = e;
      best = k0;
    }
  }
  // The zeros go into the middle of that weakest window. Example: n = 64, w = 8, best = 60 gives
  // cut = (60 + 4) % 64 = 0, so every bin moves to the top end.
  const int64_t cut = (best + w / 2) % n;
  const int64_t m = n * factor;
  std::vector<double> y(static_cast<size_t>(2 * m), 0.0);
  for (int64_t k = 0; k < n; ++k) {
    // Bins below cut keep their index and the rest move up by m - n, leaving m - n zero bins
    // between the two groups.
    const int64_t dst = k < cut ? k : k + (m - n);
    y[2 * dst] = x[2 * k] / static_cast<double>(n);
    y[2 * dst + 1] = x[2 * k + 1] / static_cast<double>(n);
  }
  CFFT(y.data(), m, 1);
  return y;
}

// Works on a power profile sampled `factor` times per pixel, with results in pixels. It returns
// with peakFound false for fewer than three samples or a non-positive peak. It returns with valid
// false when a half-power crossing is missing on either side.
CutQuality measureProfile(const std::vector<double>& p, int factor) {
  CutQuality q;
  const int64_t n = static_cast<int64_t>(p.size());
  if (n < 3) return q;
  const int64_t ip = std::max_element(p.begin(), p.end()) - p.begin();
  const double peak = p[ip];
  if (!(peak > 0)) return q;
  double delta = 0;
  // A parabola through the peak and its two neighbours refines the position. Example: values 1, 4,
  // 3 give den = 1 - 8 + 3 = -4 and delta = 0.5*(1 - 3)/-4 = 0.25 samples toward the larger
  // neighbour.
  if (ip > 0 && ip < n - 1) {
    const double den = p[ip - 1] - 2 * p[ip] + p[ip + 1];
    if (den != 0) delta = 0.5 * (p[ip - 1] - p[ip + 1]) / den;
  }
  q.peakPos = (static_cast<double>(ip) + delta) / factor;
  q.peakFound = true;

  const double half = peak / 2;
  // Walks left to the first sample below half the peak. If index 0 is still at or above half, no
  // width is measured.
  int64_t i = ip;
  while (i > 0 && p[i] >= half) --i;
  if (p[i] >= half) return q;
  // Linear interpolation between i and i+1: p[i] = 1, p[i+1] = 5 and half = 3 give xl = i + 0.5.
  const double xl = static_cast<double>(i) + (half - p[i]) / (p[i + 1] - p[i]);
  // Walks right in the same way; the crossing lies between j-1 and j.
  int64_t j = ip;
  while (j < n - 1 && p[j] >= half) ++j;
  if (p[j] >= half) return q;
  const double xr = static_cast<double>(j) - (half - p[j]) / (p[j - 1] - p[j]);
  // The distance between the two crossings, in samples, divided by factor gives pixels.
  q.irw = (xr - xl) / factor;

  // The main lobe runs out from the peak on each side while values keep falling (equal values
  // count as falling), up to the first minimum.
  int64_t l = ip, r = ip;
  while (l > 0 && p[l - 1] <= p[l]) --l;
  while (r < n - 1 && p[r + 1] <= p[r]) ++r;
  // All samples outside the main lobe count as sidelobes. pslr compares the highest of them with
  // the peak; islr compares their sum with the main lobe's sum. -99 dB is reported when the
  // outside holds no power.
  double side = 0, inside = 0, outside = 0;
  for (int64_t k = 0; k < n; ++k) {
    if (k >= l && k <= r) {
      inside += p[k];
    } else {
      outside += p[k];
      side = std::max(side, p[k]);
    }
  }
  q.pslrDb = side > 0 ? 10 * std::log10(side / peak) : -99.0;
  q.islrDb = outside > 0 ? 10 * std::log10(outside / inside) : -99.0;
  q.valid = true;
  return q;
}

// Takes `length` samples centred on (row, col): down the rows at column col when alongRange is
// set, otherwise along the row. Samples off the image stay zero. Example: length 64 at row 10
// starts at row -22, so the first 22 samples are zero.
CutQuality measureCut(const Image& img, int64_t row, int64_t col, bool alongRange, int length, int factor) {
  std::vector<double> re(static_cast<size_t>(length), 0.0), im(static_cast<size_t>(length), 0.0);
  const int64_t centre = alongRange ? row : col;
  const int64_t start = centre - length / 2;
  for (int64_t k = 0; k < length; ++k) {
    const int64_t r = alongRange ? start + k : row;
    const int64_t c = alongRange ? col : start + k;
    if (r < 0 || r >= img.height || c < 0 || c >= img.width) continue;
    if (img.detected) {
      re[k] = img.power(r, c);  // power is band-limited, the amplitude of a detected image is not
    } else {
      re[k] = img.re[static_cast<size_t>(r * img.width + c)];
      im[k] = img.im[static_cast<size_t>(r * img.width + c)];
    }
  }
  const auto y = upsample(re, im, factor);
  std::vector<double> power(y.size() / 2);
  // For detected images, the interpolated real part is already power and is clamped at zero
  // because interpolation can undershoot; for complex images, power is |y|^2.
  for (size_t k = 0; k < power.size(); ++k)
    power[k] = img.detected ? std::max(y[2 * k], 0.0) : y[2 * k] * y[2 * k] + y[2 * k + 1] * y[2 * k + 1];
  CutQuality q = measureProfile(power, factor);
  // measureProfile counts peakPos from the cut's first sample, so adding start gives the image
  // coordinate on that axis.
  q.peakPos += static_cast<double>(start);
  return q;
}

// Builds the ideal response of a band of M = 512 bins. Each bin is weighted by one factor a + (1 -
// a) sin²(πk/(M-1)) per window constant, rising from a at the band edges to 1 at the centre. An
// empty list or a = 1 leaves the band unweighted.
CutQuality theoretical(const std::vector<double>& windowConstants, double oversampling) {
  // A band of M bins in a transform of M * oversampling * 16 points: the
  // response sampled at 16 points per pixel.
  constexpr int kFactor = 16;
  const int64_t M = 512;
  int64_t total = 1;
  while (total < static_cast<int64_t>(std::ceil(M * oversampling * kFactor))) total *= 2;
  const double pixelsPerPoint = static_cast<double>(total) / (M * oversampling);  // points per pixel
  std::vector<double> x(static_cast<size_t>(2 * total), 0.0);
  for (int64_t k = 0; k < M; ++k) {
    double w = 1.0;
    for (double a : windowConstants) {
      const double s = std::sin(kPi * static_cast<double>(k) / static_cast<double>(M - 1));
      w *= a + (1 - a) * s * s;
    }
    // The band is centred on bin 0: k = 0 goes to bin total - 256 and k = 256 to bin 0.
    const int64_t bin = (k - M / 2 + total) % total;
    x[2 * bin] = w;
  }
  CFFT(x.data(), total, 1);
  // Keep 64 pixels around the peak, as a measured cut would.
  const int64_t keep = static_cast<int64_t>(64 * pixelsPerPoint);
  std::vector<double> p(static_cast<size_t>(keep));
  for (int64_t i = 0; i < keep; ++i) {
    const int64_t src = (i - keep / 2 + total) % total;
    p[i] = x[2 * src] * x[2 * src] + x[2 * src + 1] * x[2 * src + 1];
  }
  // Measured with factor 1, so irw comes out in points and is divided by the points per pixel to
  // give pixels.
  CutQuality q = measureProfile(p, 1);
  q.irw /= pixelsPerPoint;
  q.peakPos = 0;
  return q;
}

// Builds the ideal range response from the chirp. An L-sample linear FM echo with rate k =
// bandwidth/pulseLength is multiplied in frequency with its windowed, conjugate reference. The
// product is zero-padded 16-fold and transformed back. Example: B = 50e6, T = 10e-6 and fs = 60e6
// give L = 600 and k = 5e12.
CutQuality theoreticalChirp(double bandwidth, double pulseLength, double a2d, double window) {
  constexpr int kFactor = 16;
  const int64_t L = std::max<int64_t>(1, static_cast<int64_t>(pulseLength * a2d));
  const double k = bandwidth / pulseLength;
  int64_t n = 64;
  while (n < 4 * L + 128) n *= 2;
  std::vector<double> echo(static_cast<size_t>(2 * n), 0.0), ref(static_cast<size_t>(2 * n), 0.0);
  for (int64_t i = 0; i < L; ++i) {
    const double t = (static_cast<double>(i) - 0.5 * static_cast<double>(L - 1)) / a2d;
    const double phase = kPi * k * t * t;
    // A one-sample pulse gets no window.
    const double s = L > 1 ? std::sin(kPi * static_cast<double>(i) / static_cast<double>(L - 1)) : 0.0;
    const double w = L > 1 ? window + (1 - window) * s * s : 1.0;
    echo[2 * i] = std::cos(phase);  // exp(-i phase)
    echo[2 * i + 1] = -std::sin(phase);
    // The matched reference, centred on sample 0 (circularly).
    const int64_t j = (i - L / 2 + n) % n;
    ref[2 * j] = w * std::cos(phase);  // exp(+i phase)
    ref[2 * j + 1] = w * std::sin(phase);
  }
  CFFT(echo.data(), n, -1);
  CFFT(ref.data(), n, -1);
  const int64_t m = n * kFactor;
  std::vector<double> y(static_cast<size_t>(2 * m), 0.0);
  for (int64_t b = 0; b < n; ++b) {
    const double re = echo[2 * b] * ref[2 * b] - echo[2 * b + 1] * ref[2 * b + 1];
    const double im = echo[2 * b] * ref[2 * b + 1] + echo[2 * b + 1] * ref[2 * b];
    // Bins below n/2 keep their index and the upper half moves to the top of the m-point spectrum,
    // so the zero padding lies in the middle of the index range.
    const int64_t dst = b < n / 2 ? b : b + (m - n);
    y[2 * dst] = re;
    y[2 * dst + 1] = im;
  }
  CFFT(y.data(), m, 1);
  // 64 samples around the peak, as a measured cut would hold.
  int64_t peak = 0;
  double best = -1;
  // Finds the strongest of the m points; the cut below is then taken circularly around it.
  for (int64_t i = 0; i < m; ++i) {
    const double p = y[2 * i] * y[2 * i] + y[2 * i + 1] * y[2 * i + 1];
    if (p > best) {
      best = p;
      peak = i;
    }
  }
  const int64_t keep = 64 * kFactor;
  std::vector<double> p(static_cast<size_t>(keep));
  for (int64_t i = 0; i < keep; ++i) {
    const int64_t src = ((peak + i - keep / 2) % m + m) % m;
    p[i] = y[2 * src] * y[2 * src] + y[2 * src + 1] * y[2 * src + 1];
  }
  // At 16 points per sample, irw comes out in samples at the a2d rate.
  CutQuality q = measureProfile(p, kFactor);
  q.peakPos = 0;
  return q;
}

// Keeps local maxima of power. A pixel counts when it reaches the threshold and no pixel in the
// square within minSeparation is stronger. Among equal powers, only the first in row-major order
// wins, so a flat top yields one peak. The strongest `most` peaks are returned.
std::vector<Target> findPeaks(const Image& img, int64_t minSeparation, double dynamicDb, int most) {
  double maxPower = 0;
  for (int64_t r = 0; r < img.height; ++r)
    for (int64_t c = 0; c < img.width; ++c) maxPower = std::max(maxPower, img.power(r, c));
  if (!(maxPower > 0)) return {};
  // Example: dynamicDb = 25 gives a threshold of 10^-2.5, about 0.0032 of the strongest power.
  const double threshold = maxPower * std::pow(10.0, -dynamicDb / 10.0);
  struct Cand {
    double p;
    int64_t r, c;
  };
  std::vector<Cand> found;
  for (int64_t r = 0; r < img.height; ++r) {
    for (int64_t c = 0; c < img.width; ++c) {
      const double p = img.power(r, c);
      if (p < threshold) continue;
      bool isMax = true;
      for (int64_t rr = std::max<int64_t>(0, r - minSeparation); isMax && rr <= std::min(img.height - 1, r + minSeparation); ++rr)
        for (int64_t cc = std::max<int64_t>(0, c - minSeparation); cc <= std::min(img.width - 1, c + minSeparation); ++cc) {
          const double q = img.power(rr, cc);
          if (q > p || (q == p && (rr < r || (rr == r && cc < c)))) {
            isMax = false;
            break;
          }
        }
      if (isMax) found.push_back({p, r, c});
    }
  }
  // stable_sort keeps row-major order among equal powers, so ties are always cut the same way.
  std::stable_sort(found.begin(), found.end(), [](const Cand& a, const Cand& b) { return a.p > b.p; });
  if (static_cast<int>(found.size()) > most) found.resize(static_cast<size_t>(most));
  std::vector<Target> out;
  for (const auto& f : found) out.push_back({static_cast<double>(f.r), static_cast<double>(f.c)});
  return out;
}

// Searches the (2*radius+1)-square around the rounded prediction, clipped to the image, for the
// strongest pixel. Strict > keeps the first pixel in row-major order on ties. If the square lies
// wholly outside the image, the prediction clamped to the image is returned.
Target refinePeak(const Image& img, const Target& predicted, int64_t radius) {
  const int64_t r0 = static_cast<int64_t>(std::lround(predicted.row));
  const int64_t c0 = static_cast<int64_t>(std::lround(predicted.col));
  Target best{static_cast<double>(std::clamp<int64_t>(r0, 0, img.height - 1)),
              static_cast<double>(std::clamp<int64_t>(c0, 0, img.width - 1))};
  double bestPower = -1;
  for (int64_t r = std::max<int64_t>(0, r0 - radius); r <= std::min(img.height - 1, r0 + radius); ++r)
    for (int64_t c = std::max<int64_t>(0, c0 - radius); c <= std::min(img.width - 1, c0 + radius); ++c)
      if (img.power(r, c) > bestPower) {
        bestPower = img.power(r, c);
        best = {static_cast<double>(r), static_cast<double>(c)};
      }
  return best;
}

// Reads "row col" pairs. Text from '#' on is dropped, lines whose first item is not a number are
// skipped, a row without a col fails, and extra text after the col is ignored.
std::vector<Target> readTargets(const std::string& path) {
  requireRegular(path, "target");
  std::ifstream in;
  if (std::filesystem::is_regular_file(path)) in.open(path);
  if (!in.is_open()) sig::fail("ERROR - target file %s not found/opened!\n", path.c_str());
  std::vector<Target> out;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ss(line);
    Target t;
    if (!(ss >> t.row)) continue;  // blank line
    if (!(ss >> t.col)) sig::fail("ERROR - target file %s line %d: expected \"row col\"!\n", path.c_str(), lineNo);
    out.push_back(t);
  }
  // bad() tells a read error apart from the normal end of file; an empty result is refused next.
  if (in.bad()) sig::fail("ERROR - in reading target file %s!\n", path.c_str());
  if (out.empty()) sig::fail("ERROR - target file %s holds no \"row col\" line!\n", path.c_str());
  return out;
}

}  // namespace pinpoint
