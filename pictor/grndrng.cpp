// Resampling of detected slant-range image lines onto a ground-range grid.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imageio.h"
#include "imagetools.h"
#include "inputwindow.h"
#include "progrun.h"

namespace {

constexpr double kPi = 3.141592654;

// Sample value of the stored type as a double.
void samplesToDouble(const unsigned char* in, double* out, int64_t n, int64_t dataType) {
  for (int64_t i = 0; i < n; ++i) {
    switch (dataType) {
      case 0: out[i] = in[i]; break;
      case 1: { uint16_t v; std::memcpy(&v, in + 2 * i, 2); out[i] = v; break; }
      case 2: { int32_t v; std::memcpy(&v, in + 4 * i, 4); out[i] = v; break; }
      case 3: { float v; std::memcpy(&v, in + 4 * i, 4); out[i] = v; break; }
      default: std::memcpy(out + i, in + 8 * i, 8); break;
    }
  }
}

// Truncates toward zero within lo .. hi; values beyond are clipped, NaN is 0.
double clipTrunc(double v, double lo, double hi) {
  if (std::isnan(v)) return 0.0;
  if (v > hi) return hi;
  if (v < lo) return lo;
  return std::trunc(v);
}

// The output line in the stored type: integer types clipped to their range.
void doublesToSamples(const double* in, unsigned char* out, int64_t n, int64_t dataType) {
  for (int64_t i = 0; i < n; ++i) {
    switch (dataType) {
      case 0: out[i] = static_cast<unsigned char>(clipTrunc(in[i], 0.0, 255.0)); break;
      case 1: {
        const uint16_t v = static_cast<uint16_t>(clipTrunc(in[i], 0.0, 65535.0));
        std::memcpy(out + 2 * i, &v, 2);
        break;
      }
      case 2: {
        const int32_t v = static_cast<int32_t>(clipTrunc(in[i], -2147483648.0, 2147483647.0));
        std::memcpy(out + 4 * i, &v, 4);
        break;
      }
      case 3: {
        const float v = static_cast<float>(in[i]);
        std::memcpy(out + 4 * i, &v, 4);
        break;
      }
      default: std::memcpy(out + 8 * i, in + i, 8); break;
    }
  }
}

// Bin index nearest below a (finite) position, kept within the line.
int64_t binAt(double pos, int64_t n) {
  const double t = std::trunc(pos);
  if (t < 0.0) return 0;
  if (t > static_cast<double>(n - 1)) return n - 1;
  return static_cast<int64_t>(t);
}

double sincWeight(double u) {
  const double a = u * kPi;
  if (a > -1e-8 && a < 1e-8) return 1.0;
  return std::sin(a) / a;
}

// One output line from one input line, for source positions s.
void projectLine(const double* in, double* out, const double* s, int64_t n, int64_t kernel) {
  for (int64_t i = 0; i < n; ++i) {
    const double v = s[i];
    if (kernel == 1) {
      out[i] = in[binAt(v + 0.5, n)];
      continue;
    }
    const double x = v + 1e-8;
    if (x - std::trunc(x) < 2e-8) {  // on a whole slant bin
      out[i] = in[binAt(x, n)];
      continue;
    }
    int64_t first = static_cast<int64_t>(std::trunc(1.0 + v)) - kernel / 2;
    if (first < 0) first = 0;
    if (first + kernel > n) first = n - kernel;
    double sum = 0.0;
    for (int64_t k = first; k < first + kernel; ++k) sum += in[k] * sincWeight(v - static_cast<double>(k));
    out[i] = sum;
  }
}

[[noreturn]] void geometryError(double R0, double dr, double H, int64_t bins) {
  sig::fail("ERROR - Ground range geometry undefined: near rng %.4f m, height %.4f m, %ld rng bins of %.4f m!\n"
            "No ground range projection performed!\n",
            R0, H, static_cast<long>(bins), dr);
}

// The kernel, the line length and the data type, before anything else.
int checkRequest(int64_t rangeBins, int64_t dataType, int64_t kernel) {
  // A negative number of taps is as meaningless as an odd one.
  if (kernel != 1 && (kernel % 2 != 0 || kernel < 0))
    sig::fail("ERROR - Interpolation kernel must be 1 or even!\nNo ground range projection performed!\n");
  if (rangeBins < kernel)
    sig::fail("WARNING - Fewer rng bins (%ld) than interp kernel (%ld)!\nNo ground range projection performed.\n",
              static_cast<long>(rangeBins), static_cast<long>(kernel));
  const int sampleBytes = pictor::SampleBytes(dataType);
  if (sampleBytes == 0) sig::fail("ERROR - Unknown data type %ld!\n", static_cast<long>(dataType));
  return sampleBytes;
}

// The flat-earth geometry: ground range of the first slant bin and the
// ground spacing (that of the last slant bin). Needs two bins, a positive bin
// spacing and a near range that reaches the ground.
struct GroundGrid {
  double g0 = 0.0;
  double spacing = 0.0;
};

GroundGrid groundGrid(int64_t n, double R0, double dr, double H, double* dg) {
  GroundGrid grid;
  grid.g0 = std::sqrt(R0 * R0 - H * H);
  const double farEdge = R0 + static_cast<double>(n - 1) * dr;
  const double lastBin = R0 + static_cast<double>(n - 2) * dr;
  grid.spacing = std::sqrt(farEdge * farEdge - H * H) - std::sqrt(lastBin * lastBin - H * H);
  if (dg) *dg = grid.spacing;
  if (n < 2 || !(dr > 0.0) || !std::isfinite(grid.g0) || !std::isfinite(grid.spacing) || !(grid.spacing > 0.0))
    geometryError(R0, dr, H, n);
  return grid;
}

void reportSizes(FILE* report, int64_t lineCount, int64_t n, double dr, double spacing, int64_t kernel) {
  std::fprintf(report, "Slant / ground rng bin spacing : %.4f / %.4f m\n", dr, spacing);
  std::fprintf(report, "Input az width / rng height    : %ld / %ld pixels\n", static_cast<long>(lineCount),
               static_cast<long>(n));
  std::fprintf(report, "Output rng width / az height   : %ld / %ld pixels\n", static_cast<long>(n),
               static_cast<long>(lineCount));
  if (kernel == 1)
    std::fprintf(report, "Interpolation kernel           : nearest neighbour\n");
  else
    std::fprintf(report, "Interpolation kernel           : %ld pts\n", static_cast<long>(kernel));
}

// A slant position truncated to a whole bin, kept within 64 bits.
int64_t wholeBin(double pos) {
  constexpr double kLimit = 9.2e18;
  return static_cast<int64_t>(std::trunc(std::clamp(pos, -kLimit, kLimit)));
}

// Slant bin (fractional) that feeds ground bin i.
double sourceBin(const GroundGrid& grid, double R0, double dr, double H, int64_t i) {
  const double g = grid.g0 + static_cast<double>(i) * grid.spacing;
  return (std::sqrt(g * g + H * H) - R0) / dr;
}

// The buffers of one line, built once, and the source position of every
// output bin in slant bins (the same for all lines).
struct Workspace {
  pictor::ByteBuffer inRaw, outRaw;
  std::vector<double> inLine, outLine, source;

  // Buffers for lines of n bins, or none for an image of no lines.
  Workspace(int64_t n, int sampleBytes, bool lines) {
    if (!lines) n = 0;
    const int64_t lineBytes = n * sampleBytes;
    bool allocated = inRaw.allocate(lineBytes) && outRaw.allocate(lineBytes);
    if (allocated) {
      try {
        inLine.resize(static_cast<size_t>(n));
        outLine.resize(static_cast<size_t>(n));
        source.resize(static_cast<size_t>(n));
      } catch (const std::bad_alloc&) {
        allocated = false;
      }
    }
    if (!allocated) sig::fail("ERROR - in grnd rng projection array mem alloc!\n");
  }

  void placeSources(const GroundGrid& grid, double R0, double dr, double H) {
    const auto n = static_cast<int64_t>(source.size());
    for (int64_t i = 0; i < n; ++i) {
      source[i] = sourceBin(grid, R0, dr, H, i);
      if (!std::isfinite(source[i])) geometryError(R0, dr, H, n);
    }
  }
};

// Every line read, projected and written; returns the lines completed with zeros.
int64_t projectLines(Workspace& ws, FILE* in, FILE* out, int64_t lineCount, int64_t dataType, int sampleBytes,
                     int64_t kernel, const char* inFile, const char* outFile) {
  const auto n = static_cast<int64_t>(ws.source.size());
  const int64_t lineBytes = n * sampleBytes;
  pictor::RowReader reader(in, lineBytes, sampleBytes);
  for (int64_t line = 0; line < lineCount; ++line) {
    if (!reader.read(ws.inRaw.data(), 1)) sig::fail("ERROR - reading slant rng image file %s failed!\n", inFile);
    samplesToDouble(ws.inRaw.data(), ws.inLine.data(), n, dataType);
    projectLine(ws.inLine.data(), ws.outLine.data(), ws.source.data(), n, kernel);
    doublesToSamples(ws.outLine.data(), ws.outRaw.data(), n, dataType);
    if (!sig::writeAll(out, ws.outRaw.data(), static_cast<size_t>(lineBytes)))
      sig::fail("ERROR - writing ground rng image file %s failed!\n", outFile);
  }
  return reader.shortRows();
}

// The phases of a projection; every check that can be made before the
// output is opened is made first. Throws sig::FatalError with the message.
void projectImage(FILE* report, const char* inFile, const char* outFile, int64_t lineCount, int64_t n,
                  int64_t dataType, double R0, double dr, double H, double* dg, int64_t kernel) {
  const sig::RunClock clock;
  const int sampleBytes = checkRequest(n, dataType, kernel);
  const GroundGrid grid = groundGrid(n, R0, dr, H, dg);
  if (lineCount < 0)
    sig::fail("ERROR - image size out of range: %ld lines of %ld rng bins!\n", static_cast<long>(lineCount),
              static_cast<long>(n));
  reportSizes(report, lineCount, n, dr, grid.spacing, kernel);

  sig::File in(inFile, "rb");
  if (!in.is_open() || sig::isDirectory(in)) sig::fail("ERROR: Slant rng image file %s not found/opened\n", inFile);
  if (pictor::SameFile(inFile, outFile)) sig::fail("ERROR: Ground rng image file %s is the input file\n", outFile);
  // Lines longer than a buffer may hold are refused whether or not there are lines.
  if (n > pictor::kMaxBufferBytes / 8) sig::fail("ERROR - in grnd rng projection array mem alloc!\n");
  pictor::CheckZeroFill(in, inFile, pictor::CheckedProduct(lineCount, n, sampleBytes), lineCount);
  // The line buffers are sized once the lines are known to be there; an image
  // of no lines needs none, however many bins it has. The slant positions grow
  // with the bin, so the ends show whether any of them is undefined.
  Workspace ws(n, sampleBytes, lineCount > 0);
  ws.placeSources(grid, R0, dr, H);
  const double firstSource = sourceBin(grid, R0, dr, H, 0), lastSource = sourceBin(grid, R0, dr, H, n - 1);
  if (!std::isfinite(firstSource) || !std::isfinite(lastSource)) geometryError(R0, dr, H, n);
  sig::File out(outFile, "wb");
  if (!out.is_open()) sig::fail("ERROR: Ground rng image file %s not opened\n", outFile);
  std::fprintf(report, "Sl rbins used in grnd rng proj : %ld - %ld\n", static_cast<long>(wholeBin(firstSource)),
               static_cast<long>(wholeBin(lastSource + 0.5)));

  const int64_t shortRows = projectLines(ws, in, out, lineCount, dataType, sampleBytes, kernel, inFile, outFile);
  if (!out.close()) sig::fail("ERROR - writing ground rng image file %s failed!\n", outFile);
  in.close();
  pictor::ReportShortRows(report, shortRows, lineCount);
  clock.printDone(report, "GRND RANGE PROJECTION done");
}

}  // namespace

int ProjImageToGrndRng(FILE* report, const char* inFile, const char* outFile, int64_t lineCount,
                       int64_t rangeBins, int64_t dataType, double R0, double dr, double H, double* dg,
                       int64_t kernel) {
  std::fprintf(report, "\nGROUND RANGE PROJECTION OF IMAGE...\n");
  std::fprintf(report, "Input / output files           : %s / %s\n", inFile, outFile);
  try {
    projectImage(report, inFile, outFile, lineCount, rangeBins, dataType, R0, dr, H, dg, kernel);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), report);
    return 0;
  }
  return 1;
}
