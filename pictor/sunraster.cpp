#include "sunraster.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "imageio.h"
#include "filespace.h"
#include "inputwindow.h"
#include "numscan.h"
#include "program.h"
#include "progrun.h"
#include "sigcore.h"

namespace pictor {

namespace {

constexpr int64_t kMaxHeaderValue = 2147483647;  // header words are 32-bit

const char* DataTypeLine(int64_t dataType) {
  switch (dataType) {
    case 0: return "Data type                       : unsigned char\n";
    case 1: return "Data type                       : unsigned 2 byte int\n";
    case 2: return "Data type                       : 4 byte int\n";
    case 3: return "Data type                       : float\n";
    case 4: return "Data type                       : double\n";
    default: return "";
  }
}

// Type, Width and Height: whole numbers, or the run is refused.
int64_t numberArg(const char* text, const char* what) {
  int64_t v = 0;
  if (!sig::scanLong(text, v)) sig::fail("ERROR - %s (%s) is not a number!\n", what, text);
  return v;
}

int64_t argOr(const char* text, int64_t fallback) {
  int64_t v = 0;
  return sig::parseLong(text, v) ? v : fallback;
}

}  // namespace

RasterFormat SunRasterFormat(int64_t dataType, bool complex) {
  switch (dataType) {
    case 0: return complex ? RasterFormat{16, 88} : RasterFormat{8, 1};
    case 1: return complex ? RasterFormat{32, 97} : RasterFormat{16, 1};
    case 2: return complex ? RasterFormat{64, 87} : RasterFormat{32, 89};
    case 3: return complex ? RasterFormat{64, 96} : RasterFormat{32, 99};
    case 4: return complex ? RasterFormat{128, 95} : RasterFormat{64, 98};
    default: return RasterFormat{};
  }
}

int64_t SunRasterRowBytes(int64_t dataType, bool complex, int64_t width) {
  const int64_t bytes = (complex ? 2 : 1) * width * SampleBytes(dataType);
  return bytes + (bytes % 2);
}

void PrintPictorUsage(FILE* out) {
  sig::printLines(out, {"Writes data to Sun Raster File format.\n\n",
                        "USAGE : pictor [InFile] [OutFile] [Type] [Detection] [Width] [Height]",
                        "\n\nType (data type) : 0 - unsigned char\n",
                        "                 : 1 - unsigned short integer (2 bytes)\n",
                        "                 : 2 - integer (4 bytes)\n",
                        "                 : 3 - float (4 bytes)\n",
                        "                 : 4 - double (8 bytes)\n",
                        "Detection : 0 - none (complex data)\n",
                        "          : non zero - mag, power, etc (real data)\n",
                        "Width and height : in pixels\n\n"});
}

SunRasterJob ReadSunRasterArgs(const char* const* args) {
  SunRasterJob job;
  job.inFile = args[0];
  job.outFile = args[1];
  job.dataType = numberArg(args[2], "Type");
  job.detection = argOr(args[3], 2);  // anything but a number: detected data
  job.width = numberArg(args[4], "Width");
  job.height = numberArg(args[5], "Height");
  if (job.inFile.size() > sig::kMaxNameChars)
    sig::fail("ERROR - input image file name longer than %zu characters!\n", sig::kMaxNameChars);
  if (job.outFile.size() > sig::kMaxNameChars)
    sig::fail("ERROR - output image file name longer than %zu characters!\n", sig::kMaxNameChars);
  if (job.width < 0 || job.width > kMaxHeaderValue || job.height < 0 || job.height > kMaxHeaderValue)
    sig::fail("ERROR - Image width / height out of range: %ld / %ld pixels!\n",
              static_cast<long>(job.width), static_cast<long>(job.height));
  return job;
}

namespace {

void reportJob(const SunRasterJob& job, const RasterFormat& fmt, FILE* report) {
  const bool complex = job.complex();
  std::fprintf(report, "Input / output files            : %s / %s\n", job.inFile.c_str(), job.outFile.c_str());
  std::fprintf(report, "Image width / height            : %ld / %ld pixels\n", static_cast<long>(job.width),
               static_cast<long>(job.height));
  std::fputs(complex ? "Image type                      : complex\n" : "Image type                      : real\n",
             report);
  if (complex) std::fputs(DataTypeLine(job.dataType), report);
  std::fprintf(report, "Bits per pixel                  : %ld\n", static_cast<long>(fmt.depth));
  std::fprintf(report, "Sun rasterfile type             : %ld\n", static_cast<long>(fmt.type));
  if (complex || job.dataType != 0)
    std::fputs("WARNING -  Rasterfile not standard type (may be of limited use)!\n", report);
}

// The sizes of the conversion, rows converted a slab of whole rows at a time.
struct RowPlan {
  int sampleBytes = 0;
  int64_t samplesPerRow = 0;
  int64_t inRowBytes = 0;
  int64_t outRowBytes = 0;  // with the pad byte of odd 8-bit rows
  int64_t slabRows = 0;
  bool padded() const { return outRowBytes != inRowBytes; }
};

RowPlan planRows(const SunRasterJob& job) {
  RowPlan plan;
  plan.sampleBytes = SampleBytes(job.dataType);
  if (plan.sampleBytes == 0) sig::fail("ERROR - Unknown data type %ld!\n", static_cast<long>(job.dataType));
  plan.samplesPerRow = (job.complex() ? 2 : 1) * job.width;
  plan.inRowBytes = plan.samplesPerRow * plan.sampleBytes;
  plan.outRowBytes = SunRasterRowBytes(job.dataType, job.complex(), job.width);
  // An image of no rows needs no row buffer, however wide it is.
  plan.slabRows = job.height == 0
                      ? 0
                      : std::max<int64_t>(1, std::min<int64_t>(job.height, kSlabBytes / std::max<int64_t>(plan.outRowBytes, 1)));
  return plan;
}

void checkFill(const SunRasterJob& job, const RowPlan& plan, FILE* in) {
  // job.height and the row size are below 2^31 and 2^30: the product fits.
  pictor::CheckZeroFill(in, job.inFile.c_str(), job.height * plan.inRowBytes, job.height);
}

// The whole output must fit the free space of its file system (counting the
// space a regular file of that name gives back when it is truncated).
void checkFreeSpace(const SunRasterJob& job, const RowPlan& plan) {
  const int64_t bytes = kSunRasterHeaderBytes + job.height * plan.outRowBytes;
  const int64_t free = sig::freeSpaceFor(job.outFile);
  if (free >= 0 && bytes > free)
    sig::fail("ERROR - output image file %s needs %ld bytes, only %ld are free!\n", job.outFile.c_str(),
              static_cast<long>(bytes), static_cast<long>(free));
}

void writeHeader(const SunRasterJob& job, const RasterFormat& fmt, FILE* out) {
  const int64_t length = static_cast<int64_t>(static_cast<uint64_t>(job.width) *
                                              static_cast<uint64_t>(job.height) *
                                              static_cast<uint64_t>(fmt.depth / 8));
  for (int64_t word : {kSunRasterMagic, job.width, job.height, fmt.depth, length, fmt.type, int64_t(0), int64_t(0)})
    BigEndWriteInt4B(out, word);
}

// Rows the file holds are converted straight from the page cache (the input
// mapped); the rest are read, completed with zeros where short. Returns the
// rows completed with zeros.
int64_t convertRows(const SunRasterJob& job, const RowPlan& plan, FILE* in, FILE* out,
                    const std::function<void()>& writeFailed) {
  const bool hostBig = HostBigEndian() != 0;
  ByteBuffer inBuf, outBuf;
  if (!inBuf.allocate(plan.slabRows * plan.inRowBytes) ||
      (plan.padded() && !outBuf.allocate(plan.slabRows * plan.outRowBytes)))
    sig::fail("ERROR - in raster file conversion array mem alloc!\n");
  sig::InputWindow window(in);
  int64_t shortRows = 0;
  for (int64_t row = 0; row < job.height; row += plan.slabRows) {
    const int64_t rows = std::min(plan.slabRows, job.height - row);
    const int64_t want = rows * plan.inRowBytes;
    int64_t got = 0;
    const unsigned char* source = window.view(row * plan.inRowBytes, want, inBuf.data(), got);
    if (window.failed()) sig::fail("ERROR - reading input image file %s failed!\n", job.inFile.c_str());
    if (got < want) {  // only whole samples are kept; the rest become zero samples
      const int64_t kept = got - got % plan.sampleBytes;
      if (source != inBuf.data()) std::memcpy(inBuf.data(), source, static_cast<size_t>(kept));
      std::memset(inBuf.data() + kept, 0, static_cast<size_t>(want - kept));
      source = inBuf.data();
      shortRows += rows - got / std::max<int64_t>(plan.inRowBytes, 1);
    }
    const unsigned char* slab = inBuf.data();
    if (plan.padded()) {  // odd 8-bit rows: nothing to reverse, one zero byte to add
      for (int64_t r = 0; r < rows; ++r) {
        unsigned char* dst = outBuf.data() + r * plan.outRowBytes;
        std::memcpy(dst, source + r * plan.inRowBytes, static_cast<size_t>(plan.inRowBytes));
        dst[plan.inRowBytes] = 0;
      }
      slab = outBuf.data();
    } else {
      ToBigEndian(source, inBuf.data(), static_cast<size_t>(rows * plan.samplesPerRow), plan.sampleBytes, hostBig);
    }
    if (!sig::writeAll(out, slab, static_cast<size_t>(rows * plan.outRowBytes))) writeFailed();
  }
  return shortRows;
}

}  // namespace

// Every check that can be made before the output is opened is made first: the
// input, the data type, the row size, the zero fill, the free space and the
// output's identity.
void WriteSunRaster(const SunRasterJob& job, FILE* report) {
  const RasterFormat fmt = SunRasterFormat(job.dataType, job.complex());
  reportJob(job, fmt, report);
  const sig::RunClock clock;

  sig::File in(job.inFile, "rb", 0);
  if (!in.is_open() || sig::isDirectory(in))
    sig::fail("ERROR: input image file %s not found/opened!\n", job.inFile.c_str());
  const RowPlan plan = planRows(job);
  if (plan.inRowBytes > kMaxBufferBytes || plan.slabRows * plan.outRowBytes > kMaxBufferBytes)
    sig::fail("ERROR - in raster file conversion array mem alloc!\n");
  checkFill(job, plan, in);
  // Opening the output would truncate the input before it is read.
  if (SameFile(job.inFile.c_str(), job.outFile.c_str()))
    sig::fail("ERROR: output image file %s is the input file!\n", job.outFile.c_str());
  checkFreeSpace(job, plan);

  sig::File out(job.outFile, "wb", 0);
  if (!out.is_open()) sig::fail("ERROR: output image file %s not opened!\n", job.outFile.c_str());
  std::setvbuf(out, nullptr, _IONBF, 0);  // each slab goes out in one write
  auto writeFailed = [&]() { sig::fail("ERROR - writing output image file %s failed!\n", job.outFile.c_str()); };
  writeHeader(job, fmt, out);
  if (std::ferror(out)) writeFailed();
  const int64_t shortRows = convertRows(job, plan, in, out, writeFailed);
  if (!out.close()) writeFailed();
  in.close();

  ReportShortRows(report, shortRows, job.height);
  clock.printDone(report, "SUN RASTER FILE written");
}

}  // namespace pictor
