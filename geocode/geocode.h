// geocode: puts a detected image of the suite on the map.
//
// The image (rows of range bins, near range first; columns of azimuth
// pixels, start of the track first) is placed with the geometry trakel
// reports: its straight reference track, the slant range of every range bin
// and flat terrain at one height above the WGS-84 ellipsoid, on the
// antenna's side of the track. The result is a GeoTIFF written through GDAL:
// either a north-up grid in the UTM zone of the scene centre, resampled by
// bilinear interpolation of power, or the image in its own geometry with
// ground control points.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace geocode {

class Projection;

inline constexpr const char* kVersion = "1.0";

// Image sides above this are refused (GeoTIFF and GDAL take int sizes).
inline constexpr int64_t kMaxSide = 2147483647;
// Map grids with more pixels than this, or sides longer than kMaxGridSide,
// are refused (set PixelSize).
inline constexpr int64_t kMaxGridPixels = int64_t{1} << 34;
inline constexpr int64_t kMaxGridSide = int64_t{1} << 20;

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

struct ImageDesc {
  std::string file;
  int64_t type = -1;       // sample data-type code 0-4
  int64_t detection = -1;  // 0 complex, 1 magnitude, 2 power, 3 power in dB
  int64_t width = 0;       // pixels per row (azimuth)
  int64_t height = 0;      // rows (range bins)
};

struct Options {
  ImageDesc image;
  std::string logFile;     // trakel's log (track, antenna side, terrain)
  std::string reportFile;  // the driver's report.json (image geometry); empty: none
  std::string outFile;     // GeoTIFF; default image file + ".tif"
  bool radarGrid = false;  // Grid=radar: the image's own geometry with GCPs
  double pixelSize = 0;    // map grid spacing, m; 0: the finer of ground range and azimuth
  bool haveTerrain = false;
  double terrainHeight = 0;  // m above the ellipsoid; default: trakel's terrain altitude
  double rngOffset = 0;      // range bins added to every row's bin
  double azOffset = 0;       // pulses added to every column's pulse
  std::string kmlFile;       // KML overlay; empty: none
  std::string pngFile;       // its north-up PNG; default KML name with ".png"
  int64_t maxPng = 2048;     // longest PNG side
  std::string compress = "DEFLATE";  // GeoTIFF codec: DEFLATE, ZSTD or NONE
};

// Parses argv[1] ... argv[argc-1]. Throws sig::FatalError with the ERROR line.
Options parseArgs(int argc, const char* const* argv);
// Refuses a type, detection or size out of range.
void checkImageDesc(const ImageDesc& img);
void printUsage(FILE* out);
void printSettings(FILE* out, const Options& opt);

int64_t pixelBytes(int64_t type, int64_t detection);
const char* typeName(int64_t type);
const char* detectionName(int64_t detection);

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

using Vec3 = std::array<double, 3>;

// What a run needs to place every pixel.
struct Geometry {
  // Straight reference track: ECEF points at two (stored) pulse numbers.
  Vec3 trackStart{}, trackEnd{};
  double startPulse = 0, endPulse = 0;
  char antenna = 'R';      // side of the direction of flight the swath lies on
  double terrainHeight = 0;
  // Image rows: slant range of row 0 and range spacing per row (m).
  double nearRange = 0, rangeStep = 0;
  // Image columns: pulse of column 0 and pulses per column.
  double firstPulse = 0, pulsesPerColumn = 1;
  int64_t rows = 0, cols = 0;
  // From trakel's log, for the report and the checks.
  int64_t nearBin = 0, farBin = 0;
};

// The parts of trakel's log a geometry is built from.
struct TrakelLog {
  double delay0 = 0, a2d = 0, prf = 0, terrain = 0;
  char antenna = 0;
  int64_t q5Start = 0, q5End = 0;  // stored pulses of the processed interval
  int64_t nearBin = 0, farBin = 0;
  double trackStart[3] = {0, 0, 0};  // lat, lon (deg), height (m)
  double trackEnd[3] = {0, 0, 0};
  double cornerNearStart[3] = {0, 0, 0}, cornerFarStart[3] = {0, 0, 0};
  double cornerNearEnd[3] = {0, 0, 0}, cornerFarEnd[3] = {0, 0, 0};
};

// Reads the last report of a trakel log. Throws sig::FatalError naming the
// first line it lacks.
TrakelLog readTrakelLog(const std::string& path);

// What the driver's report.json says about the image.
struct ImageReport {
  ImageDesc image;           // file left empty
  double nearRange = 0;      // slant range of the first row, m
  double rangeStep = 0;      // m per row
  int64_t firstPulse = 0;    // stored pulse of the first column
  double pulsesPerColumn = 0;
};
ImageReport readImageReport(const std::string& path);

// Builds the geometry of an image from trakel's log (and the report when
// given) and checks that they agree with each other and with the image.
Geometry makeGeometry(const TrakelLog& log, const ImageReport* report, const Options& opt);

// Where a pixel centre lies on the ground and back.
class Placement {
 public:
  explicit Placement(const Geometry& g);
  // The ground point of image row/column (fractional) at the terrain
  // height. False when the slant range does not reach the terrain.
  bool ground(double row, double col, Vec3& ecef) const;
  // Image row and column of a ground point; row is negative (outside) for
  // points on the side of the track the antenna does not see.
  void image(const Vec3& ecef, double& row, double& col) const;
  double groundRangeStep(double row) const;  // ground length of one row at a row
  double azimuthStep() const;                // metres per column
  const Geometry& geometry() const { return g_; }

 private:
  Geometry g_;
  Vec3 unitAlong_{};
  double metresPerPulse_ = 0;
  double sideSign_ = 1;
};

// UTM zone (1-60) and hemisphere of a point, with the Norway and Svalbard
// exceptions; EPSG code 326zz (north) or 327zz (south).
int utmZone(double latDeg, double lonDeg);
int utmEpsg(double latDeg, double lonDeg);

// ---------------------------------------------------------------------------
// Image input
// ---------------------------------------------------------------------------

// The image as power, rows x cols floats (NaN where a value is not finite).
std::vector<float> readPower(const ImageDesc& desc, FILE* progress);

// Converts n pixels of raw samples to power.
void pixelsToPower(const unsigned char* raw, int64_t n, int64_t type, int64_t detection, float* power);

// Bilinear interpolation of power at a fractional row and column; NaN
// outside the pixel centres or next to a NaN.
float bilinear(const float* power, int64_t rows, int64_t cols, double row, double col);

// ---------------------------------------------------------------------------
// The map grid
// ---------------------------------------------------------------------------

struct MapGrid {
  int epsg = 0;
  double west = 0, north = 0;  // outer corner of the top-left pixel, m
  double pixel = 0;            // m
  int64_t width = 0, height = 0;
  // The swath's outline (pixel centres of the image's edges) in map
  // coordinates, a closed ring; empty: the whole grid is taken as swath.
  std::vector<double> outlineX, outlineY;
};

// The north-up grid covering the swath, in the UTM zone of its centre, its
// edges on whole multiples of the pixel size.
MapGrid mapGrid(const Placement& place, double pixel);

// Grid pixels between the nodes where the image position is worked out; in
// between it is interpolated linearly. The mapping is smooth: off by a
// twentieth of a range bin where it bends most (the near range of a steep
// geometry, 12 m pixels), by far less elsewhere.
inline constexpr int64_t kNodeStep = 16;

// The image row and column of a strip's grid nodes (a coarse lattice of
// map pixels, interpolated linearly in between).
struct StripNodes {
  int64_t y0 = 0, rows = 0;  // grid rows [y0, y0 + rows)
  int64_t nx = 0;            // nodes per lattice row
  std::vector<double> row, col;
};

// The nodes of grid rows [y0, y0 + rows): the only step that projects.
StripNodes stripNodes(const Placement& place, const Projection& proj, const MapGrid& grid, int64_t y0,
                      int64_t rows);

// Fills the strip's rows x grid.width floats with the power at every pixel
// centre, NaN outside the swath. Touches nothing shared but its arguments:
// strips can be filled on another thread.
void interpolateStrip(const StripNodes& nodes, const Geometry& g, const MapGrid& grid,
                      const std::vector<float>& power, float* out);

// Both steps: rows [y0, y0 + rows) of the grid.
void resampleStrip(const Placement& place, const Projection& proj, const MapGrid& grid,
                   const std::vector<float>& power, int64_t y0, int64_t rows, float* out);

// Averages 2 x 2 blocks of power (NaN ignored, all-NaN gives NaN) of a
// strip of rows x cols into ceil(rows/2) x ceil(cols/2).
std::vector<float> halve(const std::vector<float>& in, int64_t rows, int64_t cols);

// ---------------------------------------------------------------------------
// KML overlay
// ---------------------------------------------------------------------------

// A reduced copy of the map grid: every pixel the average of factor x factor
// grid pixels, the top-left one at the grid's corner.
struct Preview {
  int64_t width = 0, height = 0, factor = 1;
  std::vector<float> power;
};

// Writes the preview as a PNG (power in dB stretched between the 2 and 99.5
// percentiles, transparent where there is no data) and a KML ground overlay
// that places it on the map. Returns the stretch limits in dB.
std::array<double, 2> writeOverlay(const Options& opt, const MapGrid& grid, const Preview& preview);

// Path of target relative to the folder of fromFile (for the KML's link).
std::string relativeHref(const std::string& target, const std::string& fromFile);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

void run(const Options& opt, FILE* out);

}  // namespace geocode
