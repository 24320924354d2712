// One run: read the image once, write the PNG, the ENVI header and the KML.
// The phases: check everything that can be checked before an output is
// touched, open the outputs, read and reduce the image, write each file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "program.h"
#include "progrun.h"
#include "quiklook.h"
#include "sigcore.h"

namespace quiklook {

namespace {

struct OutputFile {
  const std::string* path;
  const char* what;  // "quicklook PNG": the messages add " file"
};

std::vector<OutputFile> outputsOf(const Options& opt) {
  std::vector<OutputFile> outs = {{&opt.pngFile, "quicklook PNG"}, {&opt.hdrFile, "ENVI header"}};
  if (!opt.logFile.empty()) outs.push_back({&opt.kmlFile, "KML overlay"});
  return outs;
}

// True when path can be opened for writing without trying it: an existing
// file we may write, or a new name in a folder we may write into.
bool writable(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec))
    return !std::filesystem::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) dir = ".";
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

// Every check that needs no output opened: an output that is an input (under
// any name: same device and inode), two outputs that are one file, an
// output that cannot be created. A refused run leaves every file as it was.
void checkOutputs(const Options& opt) {
  std::vector<std::string> inputs = {opt.image.file};
  if (!opt.logFile.empty()) inputs.push_back(opt.logFile);
  const std::vector<OutputFile> outs = outputsOf(opt);
  for (size_t i = 0; i < outs.size(); ++i) {
    sig::refuseOverwrite(outs[i].what, *outs[i].path, inputs);
    for (size_t j = 0; j < i; ++j) {
      if (sig::sameFile(*outs[i].path, *outs[j].path)) sig::fail("ERROR - output files must have different names!\n");
    }
  }
  for (const OutputFile& o : outs) {
    if (!writable(*o.path)) sig::fail("ERROR - %s file %s not opened!\n", o.what, o.path->c_str());
  }
}

sig::File openInput(const ImageDesc& img, FILE* out) {
  // A device or a pipe may never end (/dev/zero), or block the open (a pipe
  // without writer): only a regular file is read.
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(img.file, ec);
  if (std::filesystem::exists(st) && !std::filesystem::is_directory(st) && !std::filesystem::is_regular_file(st))
    sig::fail("ERROR - input image file %s is not a regular file!\n", img.file.c_str());
  sig::File in;
  if (std::filesystem::is_regular_file(st)) in = sig::File(img.file, "rb");
  if (!in.is_open()) sig::fail("ERROR: input image file %s not found/opened!\n", img.file.c_str());
  const int64_t rowBytes = img.width * pixelBytes(img.type, img.detection);
  const int64_t fileBytes = sig::streamSize(in);
  if (fileBytes >= 0 && fileBytes / rowBytes >= img.height && fileBytes != rowBytes * img.height)
    std::fprintf(out, "WARNING - image file holds %ld bytes, more than the %ld of the image (check the sizes)!\n",
                 static_cast<long>(fileBytes), static_cast<long>(rowBytes * img.height));
  return in;
}

sig::File openOutput(const std::string& path, const char* mode, const char* what) {
  sig::File f(path, mode);
  if (!f.is_open()) sig::fail("ERROR - %s %s not opened!\n", what, path.c_str());
  return f;
}

void finish(sig::File& f, bool wrote, const std::string& path, const char* what) {
  if (!f.close() || !wrote) sig::fail("ERROR - %s %s not written (disk full?)!\n", what, path.c_str());
}

Reduced readImage(FILE* in, const Options& opt, FILE* out) {
  const ImageDesc& img = opt.image;
  const Blocks blocks = averagingBlocks(img.width, img.height, opt.maxSize, opt.azAvg);
  Reduced r = reduceImage(in, img, blocks.rowFactor, blocks.colFactor, stdout);
  if (r.rowsRead < img.height)
    std::fprintf(out, "WARNING - image file ends after %ld of %ld rows: the rest of the quicklook is black!\n",
                 static_cast<long>(r.rowsRead), static_cast<long>(img.height));
  return r;
}

// The PNG's rows upside down (its first row is the image's last).
std::vector<uint8_t> reverseRows(const std::vector<uint8_t>& grey, int64_t width, int64_t height) {
  std::vector<uint8_t> out(grey.size());
  for (int64_t y = 0; y < height; ++y)
    std::copy_n(grey.begin() + (height - 1 - y) * width, width, out.begin() + y * width);
  return out;
}

std::string pngDescription(const Options& opt, const Reduced& r, const Stretch& s, bool rowsReversed) {
  const std::string name = std::filesystem::path(opt.image.file).filename().string();
  char limits[160];
  if (s.fromPeak)
    std::snprintf(limits, sizeof limits, "the peak and %g dB below it; percentiles %g and %g %.1f dB apart", kPeakRangeDb,
                  opt.pctLo, opt.pctHi, s.percentileSpan);
  else
    std::snprintf(limits, sizeof limits, "percentiles %g and %g", opt.pctLo, opt.pctHi);
  char text[640];  // room for the longest name and limits
  std::snprintf(text, sizeof text,
                "TAMRE quicklook of %.200s: power in dB, grey 0 to 255 from %.2f to %.2f dB (%s), "
                "blocks of %ld azimuth x %ld range pixels averaged, %s",
                name.c_str(), s.signal ? s.lo : 0.0, s.signal ? s.hi : 0.0, limits, static_cast<long>(r.colFactor),
                static_cast<long>(r.rowFactor),
                opt.transpose ? (rowsReversed ? "azimuth up, range across" : "azimuth down, range across")
                              : (rowsReversed ? "azimuth across, range up" : "azimuth across, range down"));
  return text;
}

// rowsReversed: the PNG's rows upside down, so that the KML overlay of a
// left-looking antenna (or a right-looking one transposed) is not mirrored.
void writeQuicklook(sig::File& png, const Options& opt, const Reduced& r, bool rowsReversed, FILE* out) {
  const Stretch s = chooseStretch(r.db, opt.pctLo, opt.pctHi, opt.stretch);
  if (!s.signal) std::fprintf(out, "WARNING - no pixel holds any signal: the quicklook is black!\n");
  const int64_t pngWidth = opt.transpose ? r.rows : r.cols;
  const int64_t pngHeight = opt.transpose ? r.cols : r.rows;
  std::vector<uint8_t> grey = orient(stretch(r.db, s.lo, s.hi), r.rows, r.cols, opt.transpose);
  if (rowsReversed) grey = reverseRows(grey, pngWidth, pngHeight);
  const std::string pngError = writePng(png, pngWidth, pngHeight, grey, pngDescription(opt, r, s, rowsReversed));
  if (!pngError.empty())
    sig::fail("ERROR - quicklook PNG file %s not written (%s)!\n", opt.pngFile.c_str(), pngError.c_str());
  finish(png, true, opt.pngFile, "quicklook PNG file");
  std::fprintf(out, "\nQuicklook PNG file              : %s\n", opt.pngFile.c_str());
  std::fprintf(out, "Quicklook width / height        : %ld / %ld pixels\n", static_cast<long>(pngWidth),
               static_cast<long>(pngHeight));
  std::fprintf(out, "Pixels averaged az x rng        : %ld x %ld\n", static_cast<long>(r.colFactor),
               static_cast<long>(r.rowFactor));
  if (rowsReversed) std::fprintf(out, "Quicklook rows                  : reversed, so that the overlay is not mirrored\n");
  if (!s.signal)
    std::fprintf(out, "Stretch black / white           : none (no signal)\n");
  else if (s.fromPeak)
    std::fprintf(out, "Stretch black / white           : %.2f / %.2f dB (the peak and %g dB below it)\n", s.lo, s.hi,
                 kPeakRangeDb);
  else
    std::fprintf(out, "Stretch black / white           : %.2f / %.2f dB\n", s.lo, s.hi);
}

void writeHeader(sig::File& hdr, const Options& opt, FILE* out) {
  const std::string header = enviHeader(opt.image, HostBigEndian() != 0);
  finish(hdr, sig::writeAll(hdr, header.data(), header.size()), opt.hdrFile, "ENVI header file");
  std::fprintf(out, "ENVI header file                : %s\n", opt.hdrFile.c_str());
}

void writeKml(sig::File& kmlOut, const Options& opt, const Geocoding& geo, bool rowsReversed, FILE* out) {
  const ImageDesc& img = opt.image;
  if (geo.haveBins && geo.farBin - geo.nearBin + 1 != img.height)
    std::fprintf(out, "WARNING - log geocodes range bins %ld - %ld, the image has %ld rows!\n",
                 static_cast<long>(geo.nearBin), static_cast<long>(geo.farBin), static_cast<long>(img.height));
  const std::string pngName = std::filesystem::path(opt.pngFile).filename().string();
  const std::string kml =
      kmlDocument(geo, opt.transpose, pngName, relativeHref(opt.pngFile, opt.kmlFile), rowsReversed);
  finish(kmlOut, sig::writeAll(kmlOut, kml.data(), kml.size()), opt.kmlFile, "KML overlay file");
  std::fprintf(out, "KML overlay file                : %s (from %s)\n", opt.kmlFile.c_str(), opt.logFile.c_str());
}

}  // namespace

void run(const Options& opt, FILE* out) {
  const sig::RunClock clock;

  // A log that cannot be used, an input that cannot be read or an output
  // that would land on an input stops the run before anything is written.
  Geocoding geo;
  if (!opt.logFile.empty()) geo = readGeocoding(opt.logFile);
  checkOutputs(opt);
  sig::File in = openInput(opt.image, out);

  // Every output is opened before the long read, so that a failure to
  // create one stops the run at once.
  sig::File pngOut = openOutput(opt.pngFile, "wb", "quicklook PNG file");
  sig::File hdrOut = openOutput(opt.hdrFile, "w", "ENVI header file");
  sig::File kmlOut;
  if (!opt.logFile.empty()) kmlOut = openOutput(opt.kmlFile, "w", "KML overlay file");

  const Reduced r = readImage(in, opt, out);
  in.close();
  // Overlay viewers take the corners counter-clockwise only: a PNG that
  // would lie mirrored is written upside down instead.
  const bool rowsReversed = !opt.logFile.empty() && overlayMirrored(geo, opt.transpose);
  writeQuicklook(pngOut, opt, r, rowsReversed, out);
  writeHeader(hdrOut, opt, out);
  if (!opt.logFile.empty()) writeKml(kmlOut, opt, geo, rowsReversed, out);

  std::fprintf(out, "\n");
  clock.printDone(out, "QUICKLOOK written");
}

}  // namespace quiklook
