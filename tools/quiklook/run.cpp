// One run: read the image once, write the PNG, the ENVI header and the KML.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "progrun.h"
#include "quiklook.h"
#include "sigcore.h"

namespace quiklook {

namespace {

sig::File openOutput(const std::string& path, const char* mode, const char* what) {
  sig::File f(path, mode);
  if (!f.is_open()) sig::fail("ERROR - %s %s not opened!\n", what, path.c_str());
  return f;
}

void finish(sig::File& f, bool wrote, const std::string& path, const char* what) {
  if (!f.close() || !wrote) sig::fail("ERROR - %s %s not written (disk full?)!\n", what, path.c_str());
}

}  // namespace

void run(const Options& opt, FILE* out) {
  const sig::RunClock clock;
  const ImageDesc& img = opt.image;

  // A log that cannot be used stops the run before anything is written.
  Geocoding geo;
  if (!opt.logFile.empty()) geo = readGeocoding(opt.logFile);

  std::error_code ec;
  sig::File in;
  if (!std::filesystem::is_directory(img.file, ec)) in = sig::File(img.file, "rb");
  if (!in.is_open()) sig::fail("ERROR: input image file %s not found/opened!\n", img.file.c_str());
  const int64_t rowBytes = img.width * pixelBytes(img.type, img.detection);
  const int64_t fileBytes = sig::streamSize(in);
  if (fileBytes >= 0 && fileBytes / rowBytes >= img.height && fileBytes != rowBytes * img.height)
    std::fprintf(out, "WARNING - image file holds %ld bytes, more than the %ld of the image (check the sizes)!\n",
                 static_cast<long>(fileBytes), static_cast<long>(rowBytes * img.height));

  // The name checks of the arguments miss other spellings of one file
  // (./img.dat): opening an output must never truncate an input.
  const auto sameFile = [](const std::string& a, const std::string& b) {
    std::error_code e;
    return std::filesystem::is_regular_file(a, e) && std::filesystem::equivalent(a, b, e);
  };
  std::vector<const std::string*> outputs = {&opt.pngFile, &opt.hdrFile};
  if (!opt.logFile.empty()) outputs.push_back(&opt.kmlFile);
  for (size_t i = 0; i < outputs.size(); ++i) {
    const std::string& o = *outputs[i];
    if (sameFile(o, img.file) || (!opt.logFile.empty() && sameFile(o, opt.logFile)))
      sig::fail("ERROR - output file %s is an input file!\n", o.c_str());
    for (size_t j = 0; j < i; ++j) {
      if (sameFile(o, *outputs[j])) sig::fail("ERROR - output files must have different names!\n");
    }
  }

  // Every output is opened before the long read, so that a wrong name or
  // folder stops the run at once.
  sig::File pngOut = openOutput(opt.pngFile, "wb", "quicklook PNG file");
  sig::File hdrOut = openOutput(opt.hdrFile, "w", "ENVI header file");
  sig::File kmlOut;
  if (!opt.logFile.empty()) kmlOut = openOutput(opt.kmlFile, "w", "KML overlay file");

  const Blocks blocks = averagingBlocks(img.width, img.height, opt.maxSize, opt.azAvg);
  const Reduced r = reduceImage(in, img, blocks.rowFactor, blocks.colFactor, stdout);
  in.close();
  if (r.rowsRead < img.height)
    std::fprintf(out, "WARNING - image file ends after %ld of %ld rows: the rest of the quicklook is black!\n",
                 static_cast<long>(r.rowsRead), static_cast<long>(img.height));

  const double lo = percentile(r.db, opt.pctLo);
  const double hi = percentile(r.db, opt.pctHi);
  const bool signal = !std::isnan(lo);
  if (!signal) std::fprintf(out, "WARNING - no pixel holds any signal: the quicklook is black!\n");
  const std::vector<uint8_t> grey = orient(stretch(r.db, lo, hi), r.rows, r.cols, opt.transpose);
  const int64_t pngWidth = opt.transpose ? r.rows : r.cols;
  const int64_t pngHeight = opt.transpose ? r.cols : r.rows;

  const std::string name = std::filesystem::path(img.file).filename().string();
  char description[400];
  std::snprintf(description, sizeof description,
                "TAMRE quicklook of %.200s: power in dB, grey 0 to 255 from %.2f to %.2f dB (percentiles %g and %g), "
                "blocks of %ld azimuth x %ld range pixels averaged, %s",
                name.c_str(), signal ? lo : 0.0, signal ? hi : 0.0, opt.pctLo, opt.pctHi,
                static_cast<long>(r.colFactor), static_cast<long>(r.rowFactor),
                opt.transpose ? "azimuth down, range across" : "azimuth across, range down");
  const std::string pngError = writePng(pngOut, pngWidth, pngHeight, grey, description);
  if (!pngError.empty())
    sig::fail("ERROR - quicklook PNG file %s not written (%s)!\n", opt.pngFile.c_str(), pngError.c_str());
  finish(pngOut, true, opt.pngFile, "quicklook PNG file");
  std::fprintf(out, "\nQuicklook PNG file              : %s\n", opt.pngFile.c_str());
  std::fprintf(out, "Quicklook width / height        : %ld / %ld pixels\n", static_cast<long>(pngWidth),
               static_cast<long>(pngHeight));
  std::fprintf(out, "Pixels averaged az x rng        : %ld x %ld\n", static_cast<long>(r.colFactor),
               static_cast<long>(r.rowFactor));
  if (signal)
    std::fprintf(out, "Stretch black / white           : %.2f / %.2f dB\n", lo, hi);
  else
    std::fprintf(out, "Stretch black / white           : none (no signal)\n");

  const std::string header = enviHeader(img, HostBigEndian() != 0);
  finish(hdrOut, sig::writeAll(hdrOut, header.data(), header.size()), opt.hdrFile, "ENVI header file");
  std::fprintf(out, "ENVI header file                : %s\n", opt.hdrFile.c_str());

  if (!opt.logFile.empty()) {
    if (geo.haveBins && geo.farBin - geo.nearBin + 1 != img.height)
      std::fprintf(out, "WARNING - log geocodes range bins %ld - %ld, the image has %ld rows!\n",
                   static_cast<long>(geo.nearBin), static_cast<long>(geo.farBin), static_cast<long>(img.height));
    const std::string pngName = std::filesystem::path(opt.pngFile).filename().string();
    const std::string kml = kmlDocument(geo, opt.transpose, pngName, relativeHref(opt.pngFile, opt.kmlFile));
    finish(kmlOut, sig::writeAll(kmlOut, kml.data(), kml.size()), opt.kmlFile, "KML overlay file");
    std::fprintf(out, "KML overlay file                : %s (from %s)\n", opt.kmlFile.c_str(), opt.logFile.c_str());
  }

  std::fprintf(out, "\n");
  clock.printDone(out, "QUICKLOOK written");
}

}  // namespace quiklook
