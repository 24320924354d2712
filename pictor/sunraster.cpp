#include "sunraster.h"

#include <algorithm>
#include <cstring>

#include "imageio.h"
#include "mapped.h"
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
  job.dataType = argOr(args[2], 0);
  job.detection = argOr(args[3], 2);
  job.width = argOr(args[4], 0);
  job.height = argOr(args[5], 0);
  if (job.inFile.size() > kMaxFileName)
    sig::fail("ERROR - input image file name longer than %zu characters!\n", kMaxFileName);
  if (job.outFile.size() > kMaxFileName)
    sig::fail("ERROR - output image file name longer than %zu characters!\n", kMaxFileName);
  if (job.width < 0 || job.width > kMaxHeaderValue || job.height < 0 || job.height > kMaxHeaderValue)
    sig::fail("ERROR - Image width / height out of range: %ld / %ld pixels!\n",
              static_cast<long>(job.width), static_cast<long>(job.height));
  return job;
}

void WriteSunRaster(const SunRasterJob& job, FILE* report) {
  const bool complex = job.complex();
  std::fprintf(report, "Input / output files            : %s / %s\n", job.inFile.c_str(), job.outFile.c_str());
  std::fprintf(report, "Image width / height            : %ld / %ld pixels\n", static_cast<long>(job.width),
               static_cast<long>(job.height));
  std::fputs(complex ? "Image type                      : complex\n" : "Image type                      : real\n",
             report);

  const sig::RunClock clock;
  const bool hostBig = HostBigEndian() != 0;

  const RasterFormat fmt = SunRasterFormat(job.dataType, complex);
  if (complex) std::fputs(DataTypeLine(job.dataType), report);
  std::fprintf(report, "Bits per pixel                  : %ld\n", static_cast<long>(fmt.depth));
  std::fprintf(report, "Sun rasterfile type             : %ld\n", static_cast<long>(fmt.type));
  if (complex || job.dataType != 0)
    std::fputs("WARNING -  Rasterfile not standard type (may be of limited use)!\n", report);

  sig::File in(job.inFile, "rb", 0);
  if (!in.is_open()) sig::fail("ERROR: input image file %s not found/opened!\n", job.inFile.c_str());
  // Opening the output would truncate the input before it is read.
  if (SameFile(job.inFile.c_str(), job.outFile.c_str()))
    sig::fail("ERROR: output image file %s is the input file!\n", job.outFile.c_str());
  sig::File out(job.outFile, "wb", 0);
  if (!out.is_open()) sig::fail("ERROR: output image file %s not opened!\n", job.outFile.c_str());
  std::setvbuf(out, nullptr, _IONBF, 0);  // each slab goes out in one write

  const int sampleBytes = SampleBytes(job.dataType);
  if (sampleBytes == 0) sig::fail("ERROR - Unknown data type %ld!\n", static_cast<long>(job.dataType));

  // Rows are converted a slab of whole rows at a time, in place; only rows
  // that take a pad byte are copied into a second slab.
  const int64_t samplesPerRow = (complex ? 2 : 1) * job.width;
  const int64_t inRowBytes = samplesPerRow * sampleBytes;
  const int64_t outRowBytes = SunRasterRowBytes(job.dataType, complex, job.width);
  const int64_t slabRows =
      std::max<int64_t>(1, std::min<int64_t>(job.height, kSlabBytes / std::max<int64_t>(outRowBytes, 1)));
  const bool padded = outRowBytes != inRowBytes;
  ByteBuffer inBuf, outBuf;
  if (inRowBytes > kMaxBufferBytes || !inBuf.allocate(slabRows * inRowBytes) ||
      (padded && !outBuf.allocate(slabRows * outRowBytes)))
    sig::fail("ERROR - in raster file conversion array mem alloc!\n");

  const int64_t length = static_cast<int64_t>(static_cast<uint64_t>(job.width) *
                                              static_cast<uint64_t>(job.height) *
                                              static_cast<uint64_t>(fmt.depth / 8));
  for (int64_t word : {kSunRasterMagic, job.width, job.height, fmt.depth, length, fmt.type, int64_t(0), int64_t(0)})
    BigEndWriteInt4B(out, word);

  auto writeFailed = [&]() {
    sig::fail("ERROR - writing output image file %s failed!\n", job.outFile.c_str());
  };
  if (std::ferror(out)) writeFailed();

  // Rows the file holds are converted straight from the page cache (the
  // input mapped); the rest are read, completed with zeros where short.
  RowReader reader(in, inRowBytes, sampleBytes);
  const sig::MappedInput mapped(in);
  for (int64_t row = 0; row < job.height; row += slabRows) {
    const int64_t rows = std::min(slabRows, job.height - row);
    const int64_t at = row * inRowBytes;
    const unsigned char* source = nullptr;  // the slab's input rows
    if (mapped.data() && at + rows * inRowBytes <= mapped.size()) {
      mapped.prefetch(at, rows * inRowBytes);
      source = mapped.data() + at;
    } else {
      if (mapped.data() && fseeko(in, at, SEEK_SET) != 0)
        sig::fail("ERROR - reading input image file %s failed!\n", job.inFile.c_str());
      if (!reader.read(inBuf.data(), rows))
        sig::fail("ERROR - reading input image file %s failed!\n", job.inFile.c_str());
      source = inBuf.data();
    }
    const unsigned char* slab = inBuf.data();
    if (padded) {  // odd 8-bit rows: nothing to reverse, one zero byte to add
      for (int64_t r = 0; r < rows; ++r) {
        unsigned char* dst = outBuf.data() + r * outRowBytes;
        std::memcpy(dst, source + r * inRowBytes, static_cast<size_t>(inRowBytes));
        dst[inRowBytes] = 0;
      }
      slab = outBuf.data();
    } else {
      ToBigEndian(source, inBuf.data(), static_cast<size_t>(rows * samplesPerRow), sampleBytes, hostBig);
    }
    if (!sig::writeAll(out, slab, static_cast<size_t>(rows * outRowBytes))) writeFailed();
  }
  if (!out.close()) writeFailed();
  in.close();

  ReportShortRows(report, reader.shortRows(), job.height);
  clock.printDone(report, "SUN RASTER FILE written");
}

}  // namespace pictor
