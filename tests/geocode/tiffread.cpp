/*
 * Reads a raster through GDAL into a Tiff record: size, geotransform, EPSG codes, compression,
 * block size, nodata, band 1 and each overview as float32, and ground control points. It then
 * opens the file's header bytes itself to tell BigTIFF. If GDAL cannot open the path, it returns a
 * default Tiff with opened left unset. toMap projects a WGS84 latitude and longitude into the
 * given EPSG system.
 */
#include "tiffread.h"

#include <cstdio>
#include <cstdlib>

#include "gdal.h"
#include "ogr_srs_api.h"

namespace geotest {

namespace {

// Gives an empty string when there is no reference system or it has no authority code.
std::string authorityCode(OGRSpatialReferenceH srs) {
  if (srs == nullptr) return "";
  const char* code = OSRGetAuthorityCode(srs, nullptr);
  return code != nullptr ? code : "";
}

}  // namespace

Tiff readTiff(const std::string& path) {
  GDALAllRegister();
  Tiff t;
  GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
  if (ds == nullptr) return t;
  t.opened = true;
  t.width = GDALGetRasterXSize(ds);
  t.height = GDALGetRasterYSize(ds);
  GDALGetGeoTransform(ds, t.gt);
  t.epsg = authorityCode(GDALGetSpatialRef(ds));
  const char* comp = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
  t.compression = comp != nullptr ? comp : "";
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  GDALGetBlockSize(band, &t.blockX, &t.blockY);
  t.overviews = GDALGetOverviewCount(band);
  int has = 0;
  t.noData = GDALGetRasterNoDataValue(band, &has);
  t.hasNoData = has != 0;
  t.data.resize(static_cast<size_t>(t.width) * t.height);
  // A failed read leaves data empty, so callers cannot mistake zeros for pixels.
  if (GDALRasterIO(band, GF_Read, 0, 0, t.width, t.height, t.data.data(), t.width, t.height, GDT_Float32, 0, 0) !=
      CE_None)
    t.data.clear();
  for (int k = 0; k < t.overviews; ++k) {
    GDALRasterBandH ov = GDALGetOverview(band, k);
    const int w = GDALGetRasterBandXSize(ov), h = GDALGetRasterBandYSize(ov);
    std::vector<float> v(static_cast<size_t>(w) * h);
    if (GDALRasterIO(ov, GF_Read, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0) != CE_None) v.clear();
    t.overviewData.push_back(std::move(v));
  }
  const char* offset = GDALGetMetadataItem(band, "BLOCK_OFFSET_0_0", "TIFF");
  // A tile offset of zero means the tile was never written, so only a positive offset counts as
  // stored.
  t.firstTileStored = offset != nullptr && std::atoll(offset) > 0;
  const GDAL_GCP* g = GDALGetGCPs(ds);
  for (int i = 0; i < GDALGetGCPCount(ds); ++i)
    t.gcps.push_back({g[i].dfGCPPixel, g[i].dfGCPLine, g[i].dfGCPX, g[i].dfGCPY, g[i].dfGCPZ});
  t.gcpEpsg = authorityCode(GDALGetGCPSpatialRef(ds));
  GDALClose(ds);
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    unsigned char head[4] = {0, 0, 0, 0};
    // The TIFF version word is 43 for BigTIFF; it sits at byte 2 in little-endian ("II") files and
    // byte 3 in big-endian ("MM") files.
    t.bigTiff = std::fread(head, 1, 4, f) == 4 && (head[2] == 43 || head[3] == 43);
    std::fclose(f);
  }
  return t;
}

void toMap(const std::string& epsg, double lat, double lon, double& e, double& n) {
  OGRSpatialReferenceH geo = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH map = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(geo, 4326);
  OSRImportFromEPSG(map, std::atoi(epsg.c_str()));
  // Forces longitude-first axes, since EPSG:4326 otherwise expects latitude first.
  OSRSetAxisMappingStrategy(geo, OAMS_TRADITIONAL_GIS_ORDER);
  OSRSetAxisMappingStrategy(map, OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(geo, map);
  e = lon;
  n = lat;
  // On any failure both outputs become 0.
  if (ct == nullptr || !OCTTransform(ct, 1, &e, &n, nullptr)) e = n = 0;
  OCTDestroyCoordinateTransformation(ct);
  OSRDestroySpatialReference(geo);
  OSRDestroySpatialReference(map);
}

}  // namespace geotest
