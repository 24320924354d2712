// Reading geocode's GeoTIFFs back through GDAL's C API, the way any GIS
// would, and turning latitude/longitude into the file's map coordinates.
#pragma once

#include <string>
#include <vector>

namespace geotest {

struct Tiff {
  bool opened = false;
  int width = 0, height = 0;
  double gt[6] = {0, 0, 0, 0, 0, 0};
  std::string epsg;         // authority code of the projected system
  std::string compression;  // IMAGE_STRUCTURE COMPRESSION
  int blockX = 0, blockY = 0;
  int overviews = 0;
  bool hasNoData = false;
  double noData = 0;
  std::vector<float> data;  // band 1, full size
  std::vector<std::vector<float>> overviewData;  // band 1 of each overview
  bool bigTiff = false;
  bool firstTileStored = false;  // the top-left tile has bytes in the file
  struct Gcp {
    double pixel, line, x, y, z;
  };
  std::vector<Gcp> gcps;
  std::string gcpEpsg;
};

Tiff readTiff(const std::string& path);

// Latitude/longitude (degrees) to easting/northing in EPSG:code, through PROJ.
void toMap(const std::string& epsg, double lat, double lon, double& e, double& n);

}  // namespace geotest
