// The one place geocode speaks to GDAL and PROJ: the GeoTIFF it writes, the
// coordinate transformation between the UTM grid and latitude/longitude,
// and the PNG of the KML overlay. Every failure becomes a sig::FatalError
// carrying GDAL's own message.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GDALDataset;
class OGRCoordinateTransformation;

namespace geocode {


// Registers GDAL's drivers and keeps its messages off the terminal (they
// are read back and put into the ERROR lines). Call once per process.
void initGdal();

// Latitude/longitude (degrees, WGS-84) <-> easting/northing of one EPSG
// projected system.
class Projection {
 public:
  explicit Projection(int epsg);
  ~Projection();
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;
  // In place: x holds longitudes, y latitudes on input of toMap and
  // eastings, northings on its output; toGeographic the other way.
  void toMap(std::vector<double>& x, std::vector<double>& y) const;
  void toGeographic(std::vector<double>& x, std::vector<double>& y) const;
  std::string wkt() const;

 private:
  std::unique_ptr<OGRCoordinateTransformation> forward_, inverse_;
  std::string wkt_;
};

struct GroundControlPoint {
  double pixel = 0, line = 0;  // image coordinates (pixel corner convention)
  double lon = 0, lat = 0, height = 0;
};

// A float32 one-band GeoTIFF: tiled 256 x 256, NaN as nodata, tiles with no
// data not written, internal overviews filled by the caller. GDAL makes the
// file (its tags, georeferencing and overview directories); the tiles are
// compressed by geocode's own encoders on all cores and go in through
// libtiff, the TIFF library under GDAL's driver, as raw tiles.
class GeoTiffWriter {
 public:
  // compress: the GeoTIFF codec, DEFLATE, ZSTD or NONE. bigTiff: force the
  // 64-bit format (it is chosen by itself for files that may pass 4 GiB).
  GeoTiffWriter(const std::string& path, int64_t width, int64_t height, const std::string& compress,
                bool bigTiff = false);
  ~GeoTiffWriter();
  GeoTiffWriter(const GeoTiffWriter&) = delete;
  GeoTiffWriter& operator=(const GeoTiffWriter&) = delete;

  // North-up grid: EPSG code and the outer corner of the top-left pixel.
  void setMapGrid(int epsg, double west, double north, double pixel);
  // Ground control points in latitude/longitude (EPSG 4326).
  void setGcps(const std::vector<GroundControlPoint>& gcps);
  void setDescription(const std::string& band, const std::string& image);
  // Creates `levels` overviews (factors 2, 4, ...); their pixels come from
  // writeRows at level 1 ... levels. Call before the first writeRows.
  void createOverviews(int levels);
  // Writes rows [y0, y0 + rows) of level 0 (full size) or an overview, in
  // order from the top of each level; each row holds the level's whole
  // width. A row of tiles is compressed and written as soon as it is whole.
  void writeRows(int level, int64_t y0, int64_t rows, const float* data);
  // Writes the tile indexes and closes; throws when any write failed (a
  // full disk) or a level was not written to its last row.
  void close();

 private:
  struct Level;
  void startTiles();
  void writeTileRow(Level& level, const float* rows, int64_t held);

  GDALDataset* ds_ = nullptr;
  std::string path_;
  std::string compress_;
  int levels_ = 0;
  std::vector<std::unique_ptr<Level>> tiles_;
  struct Worker;
  std::vector<std::unique_ptr<Worker>> workers_;  // one per thread
  std::vector<std::vector<uint8_t>> packed_;      // the tiles of a batch
};

// The numbers of one object of a JSON file ({"object": {"key": number, ...}}),
// by key; keys whose values are not numbers are left out. Throws when the
// file cannot be read or parsed, or lacks the object.
std::map<std::string, double> readJsonNumbers(const std::string& path, const std::string& object);

// Writes an 8-bit grey PNG with an alpha band (0 where there is no data).
void writeGreyAlphaPng(const std::string& path, int64_t width, int64_t height, const std::vector<uint8_t>& grey,
                       const std::vector<uint8_t>& alpha);

}  // namespace geocode
