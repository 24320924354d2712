// One run: check everything, read the image, write the GeoTIFF (and the
// KML overlay).
#include <algorithm>
#include <cmath>
#include <future>
#include <optional>

#include "gdalio.h"
#include "geocode.h"
#include "geodesy/geodesy.h"
#include "progrun.h"

namespace geocode {

namespace {

// Side of a GeoTIFF tile and the smallest strip height, so each strip fills whole tile rows.
constexpr int64_t kTile = 256;

// Overview levels down to one tile, the level of the overlay PNG, and the
// strip height that every level divides into whole rows. Levels stop at
// 256 x 256 averages so that a strip stays one tile high.
constexpr int kMaxLevel = 8;
struct Pyramid {
  int levels = 0;
  int previewLevel = -1;
  int64_t stripRows = kTile;
};

// Size of a side after level halvings, rounded up: ceil(n / 2^level). For example, n = 1001 at
// level 3 gives (1000 >> 3) + 1 = 126.
int64_t reduced(int64_t n, int level) { return ((n - 1) >> level) + 1; }

// Adds overview levels until both sides fit in a tile, and the preview level until both fit in
// maxPng; both stop at kMaxLevel. For example, 20000 x 5000 gives 7 overview levels and, with
// maxPng 1024, preview level 5. Since top never exceeds 8, stripRows is always 256, and every
// strip start divides exactly by 2^top.
Pyramid planPyramid(int64_t width, int64_t height, int64_t maxPng, bool preview) {
  Pyramid p;
  while (p.levels < kMaxLevel && std::max(reduced(width, p.levels), reduced(height, p.levels)) > kTile) ++p.levels;
  int top = p.levels;
  if (preview) {
    p.previewLevel = 0;
    while (p.previewLevel < kMaxLevel &&
           std::max(reduced(width, p.previewLevel), reduced(height, p.previewLevel)) > maxPng)
      ++p.previewLevel;
    top = std::max(top, p.previewLevel);
  }
  p.stripRows = std::max<int64_t>(kTile, int64_t{1} << top);
  return p;
}

// A strip of full-size rows and its share of every overview (and of the
// preview): level k holds the 2^k x 2^k averages.
std::vector<std::vector<float>> stripLevels(const Pyramid& p, std::vector<float> strip, int64_t rows,
                                            int64_t width) {
  std::vector<std::vector<float>> levels;
  levels.push_back(std::move(strip));
  // Levels go up to the preview level even beyond the last overview, so the preview can be cut
  // from the same strip.
  const int top = std::max(p.levels, p.previewLevel);
  for (int level = 1; level <= top; ++level) {
    levels.push_back(halve(levels.back(), rows, width));
    // Rows and width round up as halve's output does, matching reduced() for the grid as a whole.
    rows = (rows + 1) / 2;
    width = (width + 1) / 2;
  }
  return levels;
}

// Writes a strip's levels (and copies the preview's).
void writeStrip(GeoTiffWriter& tif, const Pyramid& p, int64_t y0, const std::vector<std::vector<float>>& levels,
                int64_t rows, int64_t width, Preview* preview) {
  for (int level = 0; level < static_cast<int>(levels.size()); ++level) {
    const std::vector<float>& strip = levels[static_cast<size_t>(level)];
    // Levels past p.levels exist only for the preview and are not written to the TIFF.
    if (level <= p.levels) tif.writeRows(level, y0, rows, strip.data());
    if (level == p.previewLevel && preview != nullptr)
      std::copy(strip.begin(), strip.end(), preview->power.begin() + y0 * width);
    rows = (rows + 1) / 2;
    width = (width + 1) / 2;
    // Exact, because strips start at multiples of 256 and no level exceeds 8.
    y0 /= 2;
  }
}

void checkInputSize(const ImageDesc& img, FILE* out) {
  sig::File in(img.file, "rb", 0);
  if (!in.is_open()) sig::fail("ERROR - input image file %s not found/opened!\n", img.file.c_str());
  const int64_t pixel = pixelBytes(img.type, img.detection);
  const int64_t size = sig::streamSize(in);
  // Checks width * height * pixel against INT64_MAX before multiplying, so the product below
  // cannot overflow.
  if (img.width > INT64_MAX / pixel / img.height)
    sig::fail("ERROR - image of %ld x %ld pixels is too large!\n", static_cast<long>(img.width),
              static_cast<long>(img.height));
  const int64_t need = img.width * img.height * pixel;
  // A negative size skips the check; a file shorter than the image stops the run.
  if (size >= 0 && size < need)
    sig::fail("ERROR - input image file %s holds %ld bytes, the image needs %ld!\n", img.file.c_str(),
              static_cast<long>(size), static_cast<long>(need));
  // A longer file only warns; the image is read from its start.
  if (size > need)
    std::fprintf(out, "WARNING - input image file holds %ld bytes, more than the %ld of the image (check the sizes)!\n",
                 static_cast<long>(size), static_cast<long>(need));
}

// The image description from the report, or the one given checked against it.
void mergeReport(Options& opt, const ImageReport& rep) {
  ImageDesc& img = opt.image;
  // A negative type means no description was given, so the report's is taken whole. Only the file
  // name given is kept.
  if (img.type < 0) {
    const std::string file = img.file;
    img = rep.image;
    img.file = file;
    return;
  }
  // Otherwise the description given must match the report in all four fields, or the run stops.
  if (img.type != rep.image.type || img.detection != rep.image.detection || img.width != rep.image.width ||
      img.height != rep.image.height)
    sig::fail("ERROR - the image described (%ld %ld %ld x %ld) is not the one of %s (%ld %ld %ld x %ld)!\n",
              static_cast<long>(img.type), static_cast<long>(img.detection), static_cast<long>(img.width),
              static_cast<long>(img.height), opt.reportFile.c_str(), static_cast<long>(rep.image.type),
              static_cast<long>(rep.image.detection), static_cast<long>(rep.image.width),
              static_cast<long>(rep.image.height));
}

void printGeometry(FILE* out, const Placement& place) {
  const Geometry& g = place.geometry();
  // Centre of the last range bin; the ground spacing is printed at the first and the last row.
  const double farRange = g.nearRange + static_cast<double>(g.rows - 1) * g.rangeStep;
  std::fprintf(out, "Antenna direction              : %c\n", g.antenna);
  std::fprintf(out, "Terrain height                 : %.2f m\n", g.terrainHeight);
  std::fprintf(out, "Near / far slant range         : %.2f / %.2f m\n", g.nearRange, farRange);
  std::fprintf(out, "First pulse / pulses per column: %.2f / %.4f\n", g.firstPulse, g.pulsesPerColumn);
  std::fprintf(out, "Slant rng / azimuth spacing    : %.4f / %.4f m\n", g.rangeStep, place.azimuthStep());
  std::fprintf(out, "Ground rng spacing near / far  : %.4f / %.4f m\n", place.groundRangeStep(0),
               place.groundRangeStep(static_cast<double>(g.rows - 1)));
}

std::string describe(const Options& opt, const char* grid) {
  return "TAMRE image " + opt.image.file + " geocoded: power (" + detectionName(opt.image.detection) + " " +
         typeName(opt.image.type) + " input), " + grid;
}

void printGrid(FILE* out, const MapGrid& grid, const Pyramid& pyr) {
  // The zone is the last two digits and the hemisphere the leading 326 (north) or anything else
  // (south). For example, 32633 prints 33N and 32733 prints 33S.
  std::fprintf(out, "Map grid                       : UTM zone %d%c (EPSG:%d)\n", grid.epsg % 100,
               grid.epsg / 100 == 326 ? 'N' : 'S', grid.epsg);
  std::fprintf(out, "Pixel size                     : %.4f m\n", grid.pixel);
  std::fprintf(out, "Grid width / height            : %ld / %ld pixels\n", static_cast<long>(grid.width),
               static_cast<long>(grid.height));
  std::fprintf(out, "Grid west / north edge         : %.3f / %.3f m\n", grid.west, grid.north);
  std::fprintf(out, "Overview levels                : %d\n", pyr.levels);
}

void writeOverlayFiles(const Options& opt, const MapGrid& grid, const Preview& preview, FILE* out) {
  const std::array<double, 2> lim = writeOverlay(opt, grid, preview);
  std::fprintf(out, "Overlay PNG width / height     : %ld / %ld pixels (%ld x %ld grid pixels each)\n",
               static_cast<long>(preview.width), static_cast<long>(preview.height),
               static_cast<long>(preview.factor), static_cast<long>(preview.factor));
  std::fprintf(out, "Overlay stretch black / white  : %.2f / %.2f dB\n", lim[0], lim[1]);
  std::fprintf(out, "KML overlay file               : %s (PNG %s)\n", opt.kmlFile.c_str(), opt.pngFile.c_str());
}

void writeMap(const Options& opt, const Placement& place, FILE* out) {
  const Geometry& g = place.geometry();
  // Without a pixel size, the finer of the far-row ground range spacing and the azimuth spacing is
  // used.
  const double pixel = opt.pixelSize > 0
                           ? opt.pixelSize
                           : std::min(place.groundRangeStep(static_cast<double>(g.rows - 1)), place.azimuthStep());
  const MapGrid grid = mapGrid(place, pixel);
  const bool overlay = !opt.kmlFile.empty();
  const Pyramid pyr = planPyramid(grid.width, grid.height, opt.maxPng, overlay);
  printGrid(out, grid, pyr);

  const std::vector<float> power = readPower(opt.image, stdout);
  const Projection proj(grid.epsg);
  Preview preview;
  if (overlay) {
    // Preview sizes use reduced(), like the levels, so the strip copies in writeStrip fill the
    // preview exactly, from zeros.
    preview.factor = int64_t{1} << pyr.previewLevel;
    preview.width = reduced(grid.width, pyr.previewLevel);
    preview.height = reduced(grid.height, pyr.previewLevel);
    preview.power.assign(static_cast<size_t>(preview.width * preview.height), 0.0f);
  }
  GeoTiffWriter tif(opt.outFile, grid.width, grid.height, opt.compress);
  tif.setMapGrid(grid.epsg, grid.west, grid.north, grid.pixel);
  tif.setDescription("power", describe(opt, "north-up UTM grid"));
  tif.createOverviews(pyr.levels);
  // The next strip and its overviews are made on two threads while this one
  // is compressed (on two more) and written. One strip is made at a time, so
  // the projection is never used by two threads at once; each reuses the
  // buffer of the strip before last (every pixel of it is written).
  auto interpolate = [&](int64_t y0, std::vector<float> buffer) {
    return std::async(std::launch::async, [&, y0, strip = std::move(buffer)]() mutable {
      const StripNodes nodes = stripNodes(place, proj, grid, y0, std::min(pyr.stripRows, grid.height - y0));
      strip.resize(static_cast<size_t>(nodes.rows * grid.width));
      interpolateStrip(nodes, place.geometry(), grid, power, strip.data());
      return stripLevels(pyr, std::move(strip), nodes.rows, grid.width);
    });
  };
  std::vector<float> spare;
  // The first strip starts before the loop. Each pass takes strip y0, starts the next one with
  // spare, then writes. spare is empty for the second strip and afterwards holds the level-0
  // buffer of the strip before.
  auto next = interpolate(0, {});
  for (int64_t y0 = 0; y0 < grid.height; y0 += pyr.stripRows) {
    const int64_t rows = std::min(pyr.stripRows, grid.height - y0);
    std::vector<std::vector<float>> levels = next.get();
    // No task is started past the last strip, so next is not waited on again.
    if (y0 + pyr.stripRows < grid.height) next = interpolate(y0 + pyr.stripRows, std::move(spare));
    writeStrip(tif, pyr, y0, levels, rows, grid.width, overlay ? &preview : nullptr);
    // Taken after writeStrip, which reads every level of this strip.
    spare = std::move(levels.front());
    // Progress goes to stdout and overwrites itself with carriage returns; the spaces printed
    // after the loop blank it.
    std::printf("Grid rows written: %ld\r", static_cast<long>(y0 + rows));
    std::fflush(stdout);
  }
  tif.close();
  std::printf("                                  \r");
  std::fprintf(out, "GeoTIFF file                   : %s\n", opt.outFile.c_str());
  if (overlay) writeOverlayFiles(opt, grid, preview, out);
}

std::vector<GroundControlPoint> controlPoints(const Placement& place) {
  const Geometry& g = place.geometry();
  // Up to 8 x 8 points, evenly spaced and including the first and last row and column. A single
  // row or column gives only index 0. For example, 1000 rows give rows 0, 142.71 and so on up to
  // 999.
  const int64_t nr = std::min<int64_t>(8, g.rows), nc = std::min<int64_t>(8, g.cols);
  std::vector<GroundControlPoint> gcps;
  for (int64_t i = 0; i < nr; ++i) {
    for (int64_t j = 0; j < nc; ++j) {
      const double row = nr > 1 ? static_cast<double>(i * (g.rows - 1)) / static_cast<double>(nr - 1) : 0.0;
      const double col = nc > 1 ? static_cast<double>(j * (g.cols - 1)) / static_cast<double>(nc - 1) : 0.0;
      Vec3 p{};
      if (!place.ground(row, col, p))
        sig::fail("ERROR - range bin row %.0f does not reach the terrain at %.2f m: no ground point!\n", row,
                  g.terrainHeight);
      double llh[3];
      ConvToGeodetic(llh, p[0], p[1], p[2]);
      // Pixel and line go to the pixel centre (+0.5), with columns as x and rows as y. Longitude
      // comes from llh[1] and latitude from llh[0], both in degrees, at the terrain height.
      gcps.push_back({col + 0.5, row + 0.5, llh[1] * 180.0 / M_PI, llh[0] * 180.0 / M_PI, g.terrainHeight});
    }
  }
  return gcps;
}

// Writes the image as it stands, rows of range by columns of azimuth, located only by the control
// points. It has no resampling and no preview.
void writeRadar(const Options& opt, const Placement& place, FILE* out) {
  const Geometry& g = place.geometry();
  const std::vector<GroundControlPoint> gcps = controlPoints(place);
  const Pyramid pyr = planPyramid(g.cols, g.rows, 0, false);
  std::fprintf(out, "Ground control points          : %zu\n", gcps.size());
  std::fprintf(out, "Overview levels                : %d\n", pyr.levels);
  const std::vector<float> power = readPower(opt.image, stdout);
  GeoTiffWriter tif(opt.outFile, g.cols, g.rows, opt.compress);
  tif.setGcps(gcps);
  tif.setDescription("power", describe(opt, "radar geometry (rows of range, columns of azimuth) with GCPs"));
  tif.createOverviews(pyr.levels);
  for (int64_t y0 = 0; y0 < g.rows; y0 += pyr.stripRows) {
    const int64_t rows = std::min(pyr.stripRows, g.rows - y0);
    // Copies the strip's rows, since stripLevels takes its strip by value and moves it into level
    // 0.
    std::vector<float> strip(power.begin() + y0 * g.cols, power.begin() + (y0 + rows) * g.cols);
    writeStrip(tif, pyr, y0, stripLevels(pyr, std::move(strip), rows, g.cols), rows, g.cols, nullptr);
  }
  tif.close();
  std::fprintf(out, "GeoTIFF file                   : %s\n", opt.outFile.c_str());
}

}  // namespace

void run(const Options& given, FILE* out) {
  const sig::RunClock clock;
  // A copy, because mergeReport may fill the image description from the report.
  Options opt = given;
  initGdal();
  const TrakelLog log = readTrakelLog(opt.logFile);
  std::optional<ImageReport> report;
  if (!opt.reportFile.empty()) {
    report = readImageReport(opt.reportFile);
    // Merging comes before checkImageDesc and checkInputSize, so a description taken from the
    // report is checked like one given.
    mergeReport(opt, *report);
  }
  checkImageDesc(opt.image);
  printSettings(out, opt);
  checkInputSize(opt.image, out);
  // The report is passed only when one was read; otherwise makeGeometry gets nullptr.
  const Placement place(makeGeometry(log, report ? &*report : nullptr, opt));
  printGeometry(out, place);
  if (opt.radarGrid)
    writeRadar(opt, place, out);
  else
    writeMap(opt, place, out);
  std::fprintf(out, "\n");
  clock.printDone(out, "GEOCODING done");
}

}  // namespace geocode
