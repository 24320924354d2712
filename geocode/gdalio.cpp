// GDAL and PROJ behind geocode's own small interface.
#include "gdalio.h"

#include <cmath>
#include <limits>

#include "cpl_conv.h"
#include "cpl_error.h"
#include "cpl_json.h"
#include "cpl_string.h"
#include "gdal_priv.h"
#include "ogr_spatialref.h"
#include "progrun.h"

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

// Creation options of the GeoTIFF.
CPLStringList tiffOptions(int64_t width, int64_t height, const std::string& compress) {
  CPLStringList o;
  o.SetNameValue("TILED", "YES");
  o.SetNameValue("BLOCKXSIZE", "256");
  o.SetNameValue("BLOCKYSIZE", "256");
  // The fastest level of each codec: speckle hardly compresses at any level.
  o.SetNameValue("COMPRESS", compress.c_str());
  if (compress == "DEFLATE") o.SetNameValue("ZLEVEL", "1");
  if (compress == "ZSTD") o.SetNameValue("ZSTD_LEVEL", "1");
  o.SetNameValue("NUM_THREADS", "2");
  o.SetNameValue("SPARSE_OK", "TRUE");
  // Classic TIFF offsets end at 4 GiB; bigger files need BigTIFF.
  const double bytes = static_cast<double>(width) * static_cast<double>(height) * 4.0 * 1.34;
  o.SetNameValue("BIGTIFF", bytes > 3.5e9 ? "YES" : "NO");
  return o;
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

GeoTiffWriter::GeoTiffWriter(const std::string& path, int64_t width, int64_t height, const std::string& compress)
    : path_(path) {
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (drv == nullptr) sig::fail("ERROR - GDAL has no GeoTIFF driver!\n");
  CPLErrorReset();
  ds_ = drv->Create(path.c_str(), static_cast<int>(width), static_cast<int>(height), 1, GDT_Float32,
                    tiffOptions(width, height, compress).List());
  if (ds_ == nullptr) sig::fail("ERROR - GeoTIFF file %s not opened (%s)!\n", path.c_str(), gdalMessage().c_str());
  ds_->GetRasterBand(1)->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
}

GeoTiffWriter::~GeoTiffWriter() {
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

void GeoTiffWriter::writeRows(int level, int64_t y0, int64_t rows, const float* data) {
  GDALRasterBand* band = ds_->GetRasterBand(1);
  if (level > 0) band = band->GetOverview(level - 1);
  if (band == nullptr) sig::fail("ERROR - GeoTIFF file %s: overview %d missing!\n", path_.c_str(), level);
  const int width = band->GetXSize();
  const CPLErr e = band->RasterIO(GF_Write, 0, static_cast<int>(y0), width, static_cast<int>(rows),
                                  const_cast<float*>(data), width, static_cast<int>(rows), GDT_Float32, 0, 0,
                                  nullptr);
  if (e != CE_None) sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path_.c_str(), gdalMessage().c_str());
}

void GeoTiffWriter::flushLevel(int level) {
  GDALRasterBand* band = ds_->GetRasterBand(1);
  if (level > 0) band = band->GetOverview(level - 1);
  if (band != nullptr && band->FlushCache(false) != CE_None)
    sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path_.c_str(), gdalMessage().c_str());
}

void GeoTiffWriter::close() {
  if (ds_ == nullptr) return;
  CPLErrorReset();
  ds_->FlushCache(false);
  const bool failed = CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal;
  const std::string message = gdalMessage();
  CPLErrorReset();
  GDALClose(ds_);
  ds_ = nullptr;
  if (failed || CPLGetLastErrorType() == CE_Failure || CPLGetLastErrorType() == CE_Fatal)
    sig::fail("ERROR - GeoTIFF file %s not written (%s)!\n", path_.c_str(),
              failed ? message.c_str() : gdalMessage().c_str());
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
