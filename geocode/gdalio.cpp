// GDAL and PROJ behind geocode's own small interface.
#include "gdalio.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <tiffio.h>

#include "chunks.h"
#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_json.h"
#include "cpl_string.h"
#include "gdal_priv.h"
#include "ogr_spatialref.h"
#include "progrun.h"
#include "tilecodec.h"

namespace geocode {

namespace {

// GDAL's last message, for an ERROR line.
std::string gdalMessage() {
  const char* m = CPLGetLastErrorMsg();
  return (m != nullptr && *m != '\0') ? m : "no message from GDAL";
}

OGRSpatialReference spatialRef(int epsg) {
  OGRSpatialReference srs;
  if (srs.importFromEPSG(epsg) != OGRERR_NONE)
    sig::fail("ERROR - coordinate system EPSG:%d not known to PROJ (%s)!\n", epsg, gdalMessage().c_str());
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::unique_ptr<OGRCoordinateTransformation> transformation(const OGRSpatialReference& from,
                                                            const OGRSpatialReference& to) {
  std::unique_ptr<OGRCoordinateTransformation> t(OGRCreateCoordinateTransformation(&from, &to));
  if (!t) sig::fail("ERROR - no coordinate transformation from PROJ (%s)!\n", gdalMessage().c_str());
  return t;
}

void transformAll(OGRCoordinateTransformation& t, std::vector<double>& x, std::vector<double>& y) {
  if (x.empty()) return;
  std::vector<int> ok(x.size(), 0);
  if (!t.Transform(x.size(), x.data(), y.data(), nullptr, ok.data())) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (!ok[i]) x[i] = y[i] = std::numeric_limits<double>::quiet_NaN();
    }
  }
}

constexpr int64_t kTileSide = 256;

// Creation options of the GeoTIFF. GDAL writes no tiles (SPARSE_OK: its tile
// indexes stay empty); the codec named sets the file's Compression tag.
CPLStringList tiffOptions(int64_t width, int64_t height, const std::string& compress, bool bigTiff) {
  CPLStringList o;
  o.SetNameValue("TILED", "YES");
  o.SetNameValue("BLOCKXSIZE", std::to_string(kTileSide).c_str());
  o.SetNameValue("BLOCKYSIZE", std::to_string(kTileSide).c_str());
  o.SetNameValue("COMPRESS", compress.c_str());
  o.SetNameValue("SPARSE_OK", "TRUE");
  // The tiles are written as the machine holds floats.
  o.SetNameValue("ENDIANNESS", "NATIVE");
  // Classic TIFF offsets end at 4 GiB; bigger files need BigTIFF.
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * 4.0 * 1.34;
  o.SetNameValue("BIGTIFF", bigTiff || bytes > 3.5e9 ? "YES" : "NO");
  return o;
}

// Closes a GDAL dataset; throws with GDAL's message when the close (the
// last writes) failed.
void closeDataset(GDALDataset*& ds, const std::string& path) {
  CPLErrorReset();
  ds->FlushCache(false);
  const bool failed = CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal;
  const std::string message = gdalMessage();
  CPLErrorReset();
  GDALClose(ds);
  ds = nullptr;
  if (failed || CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
    sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path.c_str(),
              failed ? message.c_str() : gdalMessage().c_str());
}

}  // namespace

void initGdal() {
  GDALAllRegister();
  CPLSetErrorHandler(CPLQuietErrorHandler);
}

Projection::Projection(int epsg) {
  const OGRSpatialReference map = spatialRef(epsg);
  const OGRSpatialReference geographic = spatialRef(4326);
  forward_ = transformation(geographic, map);
  inverse_ = transformation(map, geographic);
  char* wkt = nullptr;
  if (map.exportToWkt(&wkt) == OGRERR_NONE && wkt != nullptr) wkt_ = wkt;
  CPLFree(wkt);
}

Projection::~Projection() = default;

void Projection::toMap(std::vector<double>& x, std::vector<double>& y) const { transformAll(*forward_, x, y); }

void Projection::toGeographic(std::vector<double>& x, std::vector<double>& y) const {
  transformAll(*inverse_, x, y);
}

std::string Projection::wkt() const { return wkt_; }

// One image of the file (the full-size one or an overview) as libtiff sees
// it, and its rows received since the last whole row of tiles.
struct GeoTiffWriter::Level {
  struct Closer {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  std::unique_ptr<TIFF, Closer> tif;
  int64_t width = 0, height = 0, tilesAcross = 0;
  int64_t nextRow = 0;    // the first row not yet received
  int64_t bufferRow = 0;  // the first row held (the top of a row of tiles)
  std::vector<float> rows;
  bool wrote = false;
};

// A compressing thread's encoder and tile.
struct GeoTiffWriter::Worker {
  explicit Worker(TileCodec codec) : encoder(codec), tile(static_cast<size_t>(kTileSide * kTileSide)) {}
  TileEncoder encoder;
  std::vector<float> tile;
};

namespace {

// Tile tx of the rows held (held of them, the rest and the part past the
// image's right edge padded with nodata). False, and nothing copied, when
// it holds no data.
bool copyTile(const float* rows, int64_t width, int64_t held, int64_t tx, float* tile) {
  constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
  const int64_t x0 = tx * kTileSide, w = std::min(kTileSide, width - x0);
  bool any = false;
  for (int64_t r = 0; r < held && !any; ++r) {
    // A whole row at a time (the count vectorizes; NaN is the one value
    // unequal to itself).
    const float* src = rows + r * width + x0;
    int64_t values = 0;
    for (int64_t c = 0; c < w; ++c) values += src[c] == src[c];
    any = values > 0;
  }
  if (!any) return false;
  for (int64_t r = 0; r < kTileSide; ++r) {
    float* dst = tile + r * kTileSide;
    if (r >= held) {
      std::fill(dst, dst + kTileSide, kNoData);
      continue;
    }
    const float* src = rows + r * width + x0;
    std::copy(src, src + w, dst);
    std::fill(dst + w, dst + kTileSide, kNoData);
  }
  return true;
}

}  // namespace

GeoTiffWriter::GeoTiffWriter(const std::string& path, int64_t width, int64_t height, const std::string& compress,
                             bool bigTiff)
    : path_(path), compress_(compress) {
  tileCodec(compress);
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (drv == nullptr) sig::fail("ERROR - GDAL has no GeoTIFF driver!\n");
  CPLErrorReset();
  ds_ = drv->Create(path.c_str(), static_cast<int>(width), static_cast<int>(height), 1, GDT_Float32,
                    tiffOptions(width, height, compress, bigTiff).List());
  if (ds_ == nullptr) sig::fail("ERROR - GeoTIFF file %s not opened (%s)!\n", path.c_str(), gdalMessage().c_str());
  ds_->GetRasterBand(1)->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
}

GeoTiffWriter::~GeoTiffWriter() {
  tiles_.clear();
  if (ds_ != nullptr) GDALClose(ds_);
}

void GeoTiffWriter::setMapGrid(int epsg, double west, double north, double pixel) {
  const OGRSpatialReference srs = spatialRef(epsg);
  double gt[6] = {west, pixel, 0.0, north, 0.0, -pixel};
  if (ds_->SetSpatialRef(&srs) != CE_None || ds_->SetGeoTransform(gt) != CE_None)
    sig::fail("ERROR - GeoTIFF file %s: georeferencing not set (%s)!\n", path_.c_str(), gdalMessage().c_str());
}

void GeoTiffWriter::setGcps(const std::vector<GroundControlPoint>& gcps) {
  const OGRSpatialReference srs = spatialRef(4326);
  std::vector<GDAL_GCP> list(gcps.size());
  std::vector<std::string> ids(gcps.size());
  for (size_t i = 0; i < gcps.size(); ++i) {
    ids[i] = std::to_string(i + 1);
    GDAL_GCP& g = list[i];
    g.pszId = ids[i].data();
    g.pszInfo = const_cast<char*>("");
    g.dfGCPPixel = gcps[i].pixel;
    g.dfGCPLine = gcps[i].line;
    g.dfGCPX = gcps[i].lon;
    g.dfGCPY = gcps[i].lat;
    g.dfGCPZ = gcps[i].height;
  }
  if (ds_->SetGCPs(static_cast<int>(list.size()), list.data(), &srs) != CE_None)
    sig::fail("ERROR - GeoTIFF file %s: ground control points not set (%s)!\n", path_.c_str(), gdalMessage().c_str());
}

void GeoTiffWriter::setDescription(const std::string& band, const std::string& image) {
  ds_->GetRasterBand(1)->SetDescription(band.c_str());
  ds_->SetMetadataItem("TIFFTAG_IMAGEDESCRIPTION", image.c_str());
}

void GeoTiffWriter::createOverviews(int levels) {
  levels_ = levels;
  if (levels <= 0) return;
  std::vector<int> factors(levels);
  for (int i = 0; i < levels; ++i) factors[i] = 2 << i;
  // "NONE" makes the overview images without filling them: the caller
  // writes them from the averages it already holds.
  if (ds_->BuildOverviews("NONE", levels, factors.data(), 0, nullptr, nullptr, nullptr) != CE_None)
    sig::fail("ERROR - GeoTIFF file %s: overviews not made (%s)!\n", path_.c_str(), gdalMessage().c_str());
}

// GDAL closes the file it made, tags and empty directories only; each
// directory is then opened through libtiff to take its tiles.
void GeoTiffWriter::startTiles() {
  const int64_t width = ds_->GetRasterXSize(), height = ds_->GetRasterYSize();
  closeDataset(ds_, path_);
  for (int w = 0; w < 2; ++w) workers_.push_back(std::make_unique<Worker>(tileCodec(compress_)));
  for (int level = 0; level <= levels_; ++level) {
    auto l = std::make_unique<Level>();
    l->width = ((width - 1) >> level) + 1;
    l->height = ((height - 1) >> level) + 1;
    l->tilesAcross = (l->width + kTileSide - 1) / kTileSide;
    CPLErrorReset();
    l->tif.reset(TIFFOpen(path_.c_str(), "r+"));
    if (!l->tif) sig::fail("ERROR - GeoTIFF file %s not reopened (%s)!\n", path_.c_str(), gdalMessage().c_str());
    uint32_t w = 0, h = 0, tw = 0, th = 0;
    if (!TIFFSetDirectory(l->tif.get(), static_cast<tdir_t>(level)) ||
        !TIFFGetField(l->tif.get(), TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(l->tif.get(), TIFFTAG_IMAGELENGTH, &h) ||
        !TIFFGetField(l->tif.get(), TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(l->tif.get(), TIFFTAG_TILELENGTH, &th) ||
        w != l->width || h != l->height || tw != kTileSide || th != kTileSide)
      sig::fail("ERROR - GeoTIFF file %s: image %d is not the tiled %ld x %ld image made!\n", path_.c_str(), level,
                static_cast<long>(l->width), static_cast<long>(l->height));
    tiles_.push_back(std::move(l));
  }
}

void GeoTiffWriter::writeRows(int level, int64_t y0, int64_t rows, const float* data) {
  if (ds_ != nullptr) startTiles();
  if (level < 0 || level >= static_cast<int>(tiles_.size()))
    sig::fail("ERROR - GeoTIFF file %s: overview %d missing!\n", path_.c_str(), level);
  Level& l = *tiles_[static_cast<size_t>(level)];
  if (y0 != l.nextRow || rows < 0 || rows > l.height - y0)
    sig::fail("ERROR - GeoTIFF file %s: rows %ld - %ld of image %d come out of order!\n", path_.c_str(),
              static_cast<long>(y0), static_cast<long>(y0 + rows - 1), level);
  while (rows > 0) {
    const int64_t held = l.nextRow - l.bufferRow, n = std::min(rows, kTileSide - held);
    const bool whole = l.nextRow + n - l.bufferRow == kTileSide || l.nextRow + n == l.height;
    if (held == 0 && whole) {
      // A whole row of tiles in the caller's rows: compressed from there.
      l.nextRow += n;
      writeTileRow(l, data, n);
    } else {
      if (l.rows.empty()) l.rows.resize(static_cast<size_t>(l.width * std::min(kTileSide, l.height)));
      std::copy(data, data + n * l.width, l.rows.begin() + held * l.width);
      l.nextRow += n;
      if (whole) writeTileRow(l, l.rows.data(), held + n);
    }
    data += n * l.width;
    rows -= n;
  }
}

// Compresses a row of tiles (its first `held` rows given, the rest nodata)
// on two threads, a batch of tiles at a time, and writes them in order (the
// file is the same for the same image). Tiles with no data are left out: a
// reader sees nodata there.
void GeoTiffWriter::writeTileRow(Level& l, const float* rows, int64_t held) {
  constexpr int64_t kBatch = 32;
  const int64_t firstTile = l.bufferRow / kTileSide * l.tilesAcross;
  packed_.resize(kBatch);
  for (int64_t t0 = 0; t0 < l.tilesAcross; t0 += kBatch) {
    const int64_t n = std::min(kBatch, l.tilesAcross - t0);
    inChunks(n, 1, [&](int thread, int64_t k, int64_t) {
      Worker& w = *workers_[static_cast<size_t>(thread)];
      std::vector<uint8_t>& bytes = packed_[static_cast<size_t>(k)];
      bytes.clear();
      if (copyTile(rows, l.width, held, t0 + k, w.tile.data())) w.encoder.encode(w.tile.data(), w.tile.size(), bytes);
    });
    for (int64_t k = 0; k < n; ++k) {
      std::vector<uint8_t>& bytes = packed_[static_cast<size_t>(k)];
      if (bytes.empty()) continue;
      const auto size = static_cast<tmsize_t>(bytes.size());
      CPLErrorReset();
      if (TIFFWriteRawTile(l.tif.get(), static_cast<uint32_t>(firstTile + t0 + k), bytes.data(), size) != size)
        sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path_.c_str(), gdalMessage().c_str());
      l.wrote = true;
    }
  }
  l.bufferRow = l.nextRow;
}

void GeoTiffWriter::close() {
  if (ds_ != nullptr) startTiles();
  for (size_t level = 0; level < tiles_.size(); ++level) {
    Level& l = *tiles_[level];
    if (l.nextRow != l.height)
      sig::fail("ERROR - GeoTIFF file %s: image %zu got %ld of its %ld rows!\n", path_.c_str(), level,
                static_cast<long>(l.nextRow), static_cast<long>(l.height));
    // The tile indexes are rewritten where GDAL put them (same length).
    CPLErrorReset();
    if (l.wrote && !TIFFForceStrileArrayWriting(l.tif.get()))
      sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path_.c_str(), gdalMessage().c_str());
    l.tif.reset();
  }
  tiles_.clear();
}

std::map<std::string, double> readJsonNumbers(const std::string& path, const std::string& object) {
  CPLJSONDocument doc;
  CPLErrorReset();
  if (!doc.Load(path)) sig::fail("ERROR - report file %s not read (%s)!\n", path.c_str(), gdalMessage().c_str());
  const CPLJSONObject obj = doc.GetRoot().GetObj(object);
  if (!obj.IsValid() || obj.GetType() != CPLJSONObject::Type::Object)
    sig::fail("ERROR - report file %s has no \"%s\" object!\n", path.c_str(), object.c_str());
  std::map<std::string, double> numbers;
  for (const CPLJSONObject& child : obj.GetChildren()) {
    const CPLJSONObject::Type t = child.GetType();
    if (t == CPLJSONObject::Type::Integer || t == CPLJSONObject::Type::Long || t == CPLJSONObject::Type::Double)
      numbers[child.GetName()] = child.ToDouble();
  }
  return numbers;
}

void writeGreyAlphaPng(const std::string& path, int64_t width, int64_t height, const std::vector<uint8_t>& grey,
                       const std::vector<uint8_t>& alpha) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
  if (mem == nullptr || png == nullptr) sig::fail("ERROR - GDAL has no PNG driver!\n");
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  std::unique_ptr<GDALDataset> src(mem->Create("", w, h, 2, GDT_Byte, nullptr));
  if (!src) sig::fail("ERROR - overlay PNG %s not made (%s)!\n", path.c_str(), gdalMessage().c_str());
  const std::vector<uint8_t>* bands[2] = {&grey, &alpha};
  for (int b = 0; b < 2; ++b) {
    if (src->GetRasterBand(b + 1)->RasterIO(GF_Write, 0, 0, w, h, const_cast<uint8_t*>(bands[b]->data()), w, h,
                                            GDT_Byte, 0, 0, nullptr) != CE_None)
      sig::fail("ERROR - overlay PNG %s not made (%s)!\n", path.c_str(), gdalMessage().c_str());
  }
  src->GetRasterBand(2)->SetColorInterpretation(GCI_AlphaBand);
  CPLErrorReset();
  GDALDataset* out = png->CreateCopy(path.c_str(), src.get(), FALSE, nullptr, nullptr, nullptr);
  const bool failed = out == nullptr || CPLGetLastErrorType() == CE_Failure;
  const std::string message = gdalMessage();
  if (out != nullptr) GDALClose(out);
  if (failed || CPLGetLastErrorType() == CE_Failure)
    sig::fail("ERROR - overlay PNG %s not written (%s)!\n", path.c_str(), message.c_str());
}

}  // namespace geocode
