// quiklook: turns any image of the suite into files that other tools open.
//
// For a headerless image (file, data type code, detection code, width,
// height, the same description pictor takes) it writes a PNG quicklook of
// the power in dB, stretched between two percentiles and averaged down to a
// maximum size; an ENVI header beside the raw file so that GDAL, QGIS and
// ENVI read it directly; and, from trakel's log, a KML ground overlay of the
// PNG placed on the four geocoded image corners.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quiklook {

inline constexpr const char* kVersion = "1.0";

// Image dimensions above this are refused (the PNG and ENVI limit).
inline constexpr int64_t kMaxDimension = 2147483647;
// Quicklooks with more pixels than this are refused: set MaxSize.
inline constexpr int64_t kMaxQuicklookPixels = int64_t{1} << 27;

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

// How the grey levels are placed: between two percentiles, from the peak
// down, or (auto) by percentiles unless they lie more than kPeakRangeDb apart.
enum class StretchMode { Auto, Percentile, Peak };

struct ImageDesc {
  std::string file;
  int64_t type = 0;       // sample data-type code 0-4
  int64_t detection = 0;  // 0 complex, 1 magnitude, 2 power, 3 power in dB
  int64_t width = 0;      // pixels per row (azimuth)
  int64_t height = 0;     // rows (range bins)
  bool swapped = false;   // samples stored in the other byte order than the host's
};

struct Options {
  ImageDesc image;
  std::string pngFile;  // default: image file + ".png"
  std::string hdrFile;  // default: image file + ".hdr"
  std::string logFile;  // trakel log; empty: no KML
  std::string kmlFile;  // default: image file + ".kml" (only with a log)
  double pctLo = 2.0;
  double pctHi = 99.5;
  int64_t maxSize = 2048;  // longest PNG side; 0: no averaging
  int64_t azAvg = 1;       // azimuth pixels averaged before the size fit
  bool transpose = false;  // azimuth down the PNG instead of across
  StretchMode stretch = StretchMode::Auto;
};

// Parses the command line (argv[1] ... argv[argc-1]: InFile Type Detection
// Width Height, then Key=value options), fills in the default file names and
// checks every value. Throws sig::FatalError with the ERROR line.
Options parseArgs(int argc, const char* const* argv);

void printUsage(FILE* out);
void printSettings(FILE* out, const Options& opt);

// Bytes of one sample of a data-type code (0 for an unknown code).
int64_t sampleBytes(int64_t type);
// Bytes of one pixel: one sample when detected, two when complex.
int64_t pixelBytes(int64_t type, int64_t detection);
const char* typeName(int64_t type);
const char* detectionName(int64_t detection);
// DC level of a complex unsigned char (127) or unsigned short (32767) image.
double complexDcLevel(int64_t type);

// ---------------------------------------------------------------------------
// Quicklook: power in dB, averaged in blocks
// ---------------------------------------------------------------------------

// Converts n pixels of raw samples to power (linear). Complex pixels lose
// their DC level first; magnitudes are squared; dB values are raised back to
// power. A value that is not a finite number gives NaN.
void pixelsToPower(const unsigned char* raw, int64_t n, const ImageDesc& desc, double* power);

// Side of the square averaging block that fits the longer image side into
// maxSize pixels (1 when maxSize is 0 or the image already fits).
int64_t blockFactor(int64_t width, int64_t height, int64_t maxSize);

// The averaging blocks of a quicklook: azAvg azimuth pixels (along a row)
// first, then square blocks that fit the result into maxSize. colFactor =
// azAvg x square factor, rowFactor = square factor.
struct Blocks {
  int64_t rowFactor = 1;
  int64_t colFactor = 1;
  int64_t rows = 0;  // quicklook rows and columns, in the file's orientation
  int64_t cols = 0;
};
Blocks averagingBlocks(int64_t width, int64_t height, int64_t maxSize, int64_t azAvg);

// The averaged image in the file's orientation: rows x cols values of
// 10 log10(mean power) per block, NaN where a block holds no signal (no
// finite value, or a mean power of zero or less).
struct Reduced {
  int64_t rows = 0;
  int64_t cols = 0;
  int64_t rowFactor = 1;
  int64_t colFactor = 1;
  int64_t rowsRead = 0;  // whole image rows found in the file
  std::vector<float> db;
};

// Reads desc.height rows of desc.width pixels from in and averages the power
// over blocks of rowFactor rows x colFactor columns (partial blocks at the
// edges average what they hold). Stops at the end of the file: the blocks not reached stay NaN and
// rowsRead tells how far it got. Throws sig::FatalError on a read error.
// When progress is not null, a progress line goes there every 2000 rows.
Reduced reduceImage(FILE* in, const ImageDesc& desc, int64_t rowFactor, int64_t colFactor,
                    FILE* progress = nullptr);

// The p-th percentile (0-100) of the finite values, interpolated linearly
// between ranks. Returns NaN when no value is finite.
double percentile(const std::vector<float>& values, double p);

// The grey-level limits of a quicklook, in dB.
struct Stretch {
  double lo = 0.0;
  double hi = 0.0;
  double percentileSpan = 0.0;  // the high percentile less the low one
  bool signal = false;          // some block holds signal (else the limits mean nothing)
  bool fromPeak = false;        // the limits are the peak and kPeakRangeDb below it
};

// Range shown below the peak by a stretch from the peak. Receiver noise keeps
// the percentiles of a real image closer together than this.
inline constexpr double kPeakRangeDb = 60.0;

Stretch chooseStretch(const std::vector<float>& db, double pctLo, double pctHi, StretchMode mode);

// Grey levels: 0 at or below lo, 255 at or above hi, rounded linearly in
// between; NaN (no signal) is 0. With equal limits (an image of one level)
// that level is mid grey, so that it still stands out from no signal.
std::vector<uint8_t> stretch(const std::vector<float>& db, double lo, double hi);

// Rows x cols grey levels, transposed to cols x rows when asked.
std::vector<uint8_t> orient(const std::vector<uint8_t>& grey, int64_t rows, int64_t cols, bool transpose);

// Writes an 8-bit greyscale PNG with a description text chunk to an open
// stream (the caller closes it and checks the close). Returns an empty
// string on success, else what went wrong.
std::string writePng(FILE* fp, int64_t width, int64_t height, const std::vector<uint8_t>& pixels,
                     const std::string& description);

// ---------------------------------------------------------------------------
// ENVI header
// ---------------------------------------------------------------------------

struct EnviLayout {
  int dataType;            // ENVI data type code
  int bands;               // 1, or 2 for I and Q as separate interleaved bands
  const char* interleave;  // "bsq" or "bip"
  double dcOffset;         // subtracted from each band (0: none)
};

EnviLayout enviLayout(int64_t type, int64_t detection);

// Text of the header; byte order 1 (big-endian) or 0 (little-endian) follows
// the host and the Swap option.
std::string enviHeader(const ImageDesc& desc, bool hostBigEndian);

// ---------------------------------------------------------------------------
// KML ground overlay from trakel's log
// ---------------------------------------------------------------------------

// The image corners of the last "IMAGE GEOCODING" section of a trakel log,
// in degrees.
struct Geocoding {
  struct Corner {
    double lat = 0.0;
    double lon = 0.0;
  };
  Corner nearStart, farStart, nearEnd, farEnd;
  bool haveBins = false;  // the "Image range bins processed" line was read
  int64_t nearBin = 0;
  int64_t farBin = 0;
};

// Reads the geocoding section. Throws sig::FatalError naming what is missing.
Geocoding readGeocoding(const std::string& logPath);

// The four corners in the order of a KML LatLonQuad: the PNG's lower-left,
// lower-right, upper-right and upper-left corners. Rows of the image run from
// near to far range, columns from the start to the end of the track; with
// rowsReversed the PNG's rows run the other way (its first row is the
// image's last).
std::array<Geocoding::Corner, 4> quadCorners(const Geocoding& geo, bool transpose, bool rowsReversed = false);

// True when the PNG as oriented would lie mirrored on the ground: its
// corners would run clockwise on the map (a left-looking antenna as stored,
// a right-looking one transposed). Viewers take LatLonQuads counter-clockwise
// only; reversing the PNG's rows puts it the right way round.
bool overlayMirrored(const Geocoding& geo, bool transpose);

// KML document: a ground overlay of pngHref on the four corners.
std::string kmlDocument(const Geocoding& geo, bool transpose, const std::string& name,
                        const std::string& pngHref, bool rowsReversed = false);

// Path of target relative to the folder of fromFile (for the KML's link).
std::string relativeHref(const std::string& target, const std::string& fromFile);

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

// Writes every file and its report lines to out. Throws sig::FatalError on
// any error.
void run(const Options& opt, FILE* out);

}  // namespace quiklook
