// The north-up map grid and its resampling from the image.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "chunks.h"
#include "gdalio.h"
#include "geocode.h"
#include "geodesy/geodesy.h"
#include "progrun.h"

namespace geocode {

namespace {

constexpr double kRad = M_PI / 180.0;

void toDegrees(const Vec3& p, double& lat, double& lon) {
  double llh[3];
  ConvToGeodetic(llh, p[0], p[1], p[2]);
  lat = llh[0] / kRad;
  lon = llh[1] / kRad;
}

// Latitudes and longitudes of points around the image outline (pixel centres).
void outline(const Placement& place, std::vector<double>& lon, std::vector<double>& lat) {
  const Geometry& g = place.geometry();
  const int n = 64;
  const double lastRow = static_cast<double>(g.rows - 1), lastCol = static_cast<double>(g.cols - 1);
  for (int side = 0; side < 4; ++side) {
    for (int k = 0; k <= n; ++k) {
      const double f = static_cast<double>(k) / n;
      const double row = side == 0 ? 0 : side == 1 ? lastRow : f * lastRow;
      const double col = side == 2 ? 0 : side == 3 ? lastCol : f * lastCol;
      Vec3 p{};
      if (!place.ground(row, col, p))
        sig::fail("ERROR - range bin row %.0f does not reach the terrain at %.2f m: no ground point!\n", row,
                  g.terrainHeight);
      double la = 0, lo = 0;
      toDegrees(p, la, lo);
      lat.push_back(la);
      lon.push_back(lo);
    }
  }
}

}  // namespace

MapGrid mapGrid(const Placement& place, double pixel) {
  const Geometry& g = place.geometry();
  Vec3 centre{};
  if (!place.ground(0.5 * static_cast<double>(g.rows - 1), 0.5 * static_cast<double>(g.cols - 1), centre))
    sig::fail("ERROR - the scene centre does not reach the terrain at %.2f m!\n", g.terrainHeight);
  double clat = 0, clon = 0;
  toDegrees(centre, clat, clon);
  if (clat < -80.0 || clat > 84.0)
    sig::fail("ERROR - scene centre latitude %.4f deg lies outside the UTM zones (80S - 84N)!\n", clat);
  MapGrid grid;
  grid.epsg = utmEpsg(clat, clon);
  grid.pixel = pixel;
  std::vector<double> x, y;
  outline(place, x, y);
  const Projection proj(grid.epsg);
  proj.toMap(x, y);
  const auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
  const auto [ymin, ymax] = std::minmax_element(y.begin(), y.end());
  if (!std::isfinite(*xmin) || !std::isfinite(*xmax) || !std::isfinite(*ymin) || !std::isfinite(*ymax))
    sig::fail("ERROR - the swath outline could not be put on the UTM grid!\n");
  grid.west = std::floor(*xmin / pixel) * pixel;
  grid.north = std::ceil(*ymax / pixel) * pixel;
  const double w = std::ceil((*xmax - grid.west) / pixel), h = std::ceil((grid.north - *ymin) / pixel);
  if (!(w * h <= static_cast<double>(kMaxGridPixels)) || w > static_cast<double>(kMaxGridSide) ||
      h > static_cast<double>(kMaxGridSide))
    sig::fail("ERROR - a map grid of %.0f x %.0f pixels of %.4f m is too large: set a larger PixelSize!\n", w, h,
              pixel);
  grid.width = std::max<int64_t>(1, static_cast<int64_t>(w));
  grid.height = std::max<int64_t>(1, static_cast<int64_t>(h));
  grid.outlineX = std::move(x);
  grid.outlineY = std::move(y);
  return grid;
}

namespace {

// The eastings [first, last] where the swath outline crosses the band of
// northings [south, north]; first > last when it does not. The extent of a
// polygon within a band is that of its edges clipped to the band.
std::array<double, 2> outlineSpan(const MapGrid& grid, double south, double north) {
  std::array<double, 2> span{INFINITY, -INFINITY};
  const std::vector<double>&x = grid.outlineX, &y = grid.outlineY;
  for (size_t k = 0; k < x.size(); ++k) {
    const size_t m = (k + 1) % x.size();
    double x0 = x[k], y0 = y[k], x1 = x[m], y1 = y[m];
    if (y0 > y1) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    if (y1 < south || y0 > north) continue;
    const double ya = std::max(y0, south), yb = std::min(y1, north);
    const double slope = y1 > y0 ? (x1 - x0) / (y1 - y0) : 0.0;
    for (double yc : {ya, yb}) {
      const double xc = x0 + (yc - y0) * slope;
      span[0] = std::min(span[0], xc);
      span[1] = std::max(span[1], xc);
    }
  }
  return span;
}

// The nodes of lattice row j that can bear on a pixel of the swath: those
// within two node steps of the outline's extent over the lattice rows on
// either side. Nodes further out are left outside the image: every span
// that reaches one lies wholly outside the swath.
std::array<int64_t, 2> nodeSpan(const MapGrid& grid, int64_t y0, int64_t j, int64_t nx) {
  if (grid.outlineX.empty()) return {0, nx - 1};
  const double step = static_cast<double>(kNodeStep) * grid.pixel;
  const double yNode = grid.north - (static_cast<double>(y0 + j * kNodeStep) + 0.5) * grid.pixel;
  const std::array<double, 2> span = outlineSpan(grid, yNode - step, yNode + step);
  if (!(span[0] <= span[1])) return {0, -1};
  const double first = std::floor((span[0] - grid.west) / step) - 2, last = std::ceil((span[1] - grid.west) / step) + 2;
  return {static_cast<int64_t>(std::clamp(first, 0.0, static_cast<double>(nx - 1))),
          static_cast<int64_t>(std::clamp(last, -1.0, static_cast<double>(nx - 1)))};
}

// Latitude and longitude (radians) of the grid nodes, every kNodeStep
// pixels, found through PROJ on a lattice kCoarse nodes apart and
// interpolated linearly in between. The inverse projection bends little
// over a lattice cell (a few kilometres): a node lands within centimetres
// (under a hundredth of a pixel, several times less than the interpolation
// between nodes leaves), and PROJ runs a sixtieth as often. Cells with a
// corner PROJ could not place take every node from PROJ.
class NodeLattice {
 public:
  static constexpr int64_t kCoarse = 8;

  // Lattice rows covering node rows [j0, j0 + ny) from grid row y0 (node
  // row j is grid row y0 + j kNodeStep) and nx nodes across.
  NodeLattice(const Projection& proj, const MapGrid& grid, int64_t y0, int64_t nx, int64_t ny)
      : proj_(proj), grid_(grid), y0_(y0), cx_(nx / kCoarse + 2), cy_(ny / kCoarse + 2) {
    lon_.resize(static_cast<size_t>(cx_ * cy_));
    lat_.resize(lon_.size());
    for (int64_t cj = 0; cj < cy_; ++cj) {
      for (int64_t ci = 0; ci < cx_; ++ci) {
        const size_t k = static_cast<size_t>(cj * cx_ + ci);
        lon_[k] = nodeX(ci * kCoarse);
        lat_[k] = nodeY(cj * kCoarse);
      }
    }
    proj_.toGeographic(lon_, lat_);
  }

  // Adds node (i, j); its latitude/longitude come with resolve().
  void add(int64_t i, int64_t j) {
    nodes_.push_back({i, j});
  }

  // Latitudes and longitudes (radians) of the nodes added, in order.
  void resolve(std::vector<double>& lat, std::vector<double>& lon) const {
    lat.resize(nodes_.size());
    lon.resize(nodes_.size());
    std::vector<double> ex, ey;
    std::vector<size_t> exact;
    for (size_t k = 0; k < nodes_.size(); ++k) {
      const auto [i, j] = nodes_[k];
      const int64_t ci = i / kCoarse, cj = j / kCoarse;
      const double fx = static_cast<double>(i - ci * kCoarse) / kCoarse;
      const double fy = static_cast<double>(j - cj * kCoarse) / kCoarse;
      const size_t a = static_cast<size_t>(cj * cx_ + ci), b = a + 1, c = a + static_cast<size_t>(cx_), d = c + 1;
      const double la[4] = {lat_[a], lat_[b], lat_[c], lat_[d]};
      double lo[4] = {lon_[a], lon_[b], lon_[c], lon_[d]};
      bool finite = true;
      for (int m = 0; m < 4; ++m) {
        finite = finite && std::isfinite(la[m]) && std::isfinite(lo[m]);
        // A cell across the antimeridian is taken on the first corner's side.
        if (lo[m] - lo[0] > 180.0) lo[m] -= 360.0;
        if (lo[m] - lo[0] < -180.0) lo[m] += 360.0;
      }
      if (!finite) {
        exact.push_back(k);
        ex.push_back(nodeX(i));
        ey.push_back(nodeY(j));
        continue;
      }
      const double top = la[0] + (la[1] - la[0]) * fx, bottom = la[2] + (la[3] - la[2]) * fx;
      const double left = lo[0] + (lo[1] - lo[0]) * fx, right = lo[2] + (lo[3] - lo[2]) * fx;
      lat[k] = (top + (bottom - top) * fy) * kRad;
      lon[k] = (left + (right - left) * fy) * kRad;
    }
    proj_.toGeographic(ex, ey);
    for (size_t m = 0; m < exact.size(); ++m) {
      lat[exact[m]] = ey[m] * kRad;
      lon[exact[m]] = ex[m] * kRad;
    }
  }

 private:
  double nodeX(int64_t i) const { return grid_.west + (static_cast<double>(i * kNodeStep) + 0.5) * grid_.pixel; }
  double nodeY(int64_t j) const {
    return grid_.north - (static_cast<double>(y0_ + j * kNodeStep) + 0.5) * grid_.pixel;
  }

  const Projection& proj_;
  const MapGrid& grid_;
  int64_t y0_, cx_, cy_;
  std::vector<double> lon_, lat_;
  std::vector<std::pair<int64_t, int64_t>> nodes_;
};

// Image rows and columns at the nodes of a strip: every kNodeStep grid
// pixels across and down, from row y0 on (only those near the swath are
// placed; the others are marked outside).
void nodePositions(const Placement& place, const Projection& proj, const MapGrid& grid, int64_t y0, int64_t nx,
                   int64_t ny, std::vector<double>& nodeRow, std::vector<double>& nodeCol) {
  NodeLattice lattice(proj, grid, y0, nx, ny);
  std::vector<size_t> index;
  for (int64_t j = 0; j < ny; ++j) {
    const std::array<int64_t, 2> span = nodeSpan(grid, y0, j, nx);
    for (int64_t i = span[0]; i <= span[1]; ++i) {
      lattice.add(i, j);
      index.push_back(static_cast<size_t>(j * nx + i));
    }
  }
  std::vector<double> lat, lon;
  lattice.resolve(lat, lon);
  nodeRow.assign(static_cast<size_t>(nx * ny), -1e30);
  nodeCol.assign(nodeRow.size(), -1e30);
  const double h = place.geometry().terrainHeight;
  for (size_t k = 0; k < lat.size(); ++k) {
    if (!std::isfinite(lat[k]) || !std::isfinite(lon[k])) continue;
    Vec3 p{};
    ConvToCartesECEF(p.data(), lat[k], lon[k], h);
    place.image(p, nodeRow[index[k]], nodeCol[index[k]]);
  }
}

}  // namespace

namespace {

// Power at the image positions (r0 + k dr, c0 + k dc), k = 0 ... n - 1, into
// out. Bilinear inside the pixel centres, NaN outside; spans wholly outside
// (the positions are linear in k) are filled at once.
void sampleSpan(const float* power, int64_t rows, int64_t cols, double r0, double dr, double c0, double dc,
                int64_t n, float* out) {
  constexpr float kNoData = std::numeric_limits<float>::quiet_NaN();
  constexpr double kEdge = 1e-6;
  const double lastRow = static_cast<double>(rows - 1) + kEdge, lastCol = static_cast<double>(cols - 1) + kEdge;
  const double r1 = r0 + dr * static_cast<double>(n - 1), c1 = c0 + dc * static_cast<double>(n - 1);
  if ((r0 < -kEdge && r1 < -kEdge) || (r0 > lastRow && r1 > lastRow) || (c0 < -kEdge && c1 < -kEdge) ||
      (c0 > lastCol && c1 > lastCol)) {
    std::fill(out, out + n, kNoData);
    return;
  }
  // Positions are linear in k, so the ends bound them all: a span wholly
  // between the first and the last pixel centres needs no checks (the same
  // arithmetic as below, without the clamps that cannot act).
  const double lastInner = static_cast<double>(rows - 1), lastInnerCol = static_cast<double>(cols - 1);
  if (std::min(r0, r1) >= 0.0 && std::max(r0, r1) < lastInner && std::min(c0, c1) >= 0.0 &&
      std::max(c0, c1) < lastInnerCol) {
    for (int64_t k = 0; k < n; ++k) {
      const double r = r0 + dr * static_cast<double>(k), c = c0 + dc * static_cast<double>(k);
      const auto ri = static_cast<int64_t>(r), ci = static_cast<int64_t>(c);
      const double fr = r - static_cast<double>(ri), fc = c - static_cast<double>(ci);
      const float* a = power + ri * cols + ci;
      const double top = a[0] + (a[1] - a[0]) * fc;
      const double bottom = a[cols] + (a[cols + 1] - a[cols]) * fc;
      out[k] = static_cast<float>(top + (bottom - top) * fr);
    }
    return;
  }
  const int64_t rowLimit = std::max<int64_t>(rows - 2, 0), colLimit = std::max<int64_t>(cols - 2, 0);
  const int64_t rowStep = rows > 1 ? cols : 0;
  const int64_t colStep = cols > 1 ? 1 : 0;
  for (int64_t k = 0; k < n; ++k) {
    const double r = r0 + dr * static_cast<double>(k), c = c0 + dc * static_cast<double>(k);
    if (!(r >= -kEdge && r <= lastRow && c >= -kEdge && c <= lastCol)) {
      out[k] = kNoData;
      continue;
    }
    // Non-negative here (up to kEdge below 0): truncation is the floor.
    const int64_t ri = std::min(static_cast<int64_t>(std::max(r, 0.0)), rowLimit);
    const int64_t ci = std::min(static_cast<int64_t>(std::max(c, 0.0)), colLimit);
    const double fr = std::clamp(r - static_cast<double>(ri), 0.0, 1.0);
    const double fc = std::clamp(c - static_cast<double>(ci), 0.0, 1.0);
    const float* a = power + ri * cols + ci;
    const double top = a[0] + (a[colStep] - a[0]) * fc;
    const double bottom = a[rowStep] + (a[rowStep + colStep] - a[rowStep]) * fc;
    out[k] = static_cast<float>(top + (bottom - top) * fr);
  }
}

}  // namespace

StripNodes stripNodes(const Placement& place, const Projection& proj, const MapGrid& grid, int64_t y0,
                      int64_t rows) {
  StripNodes nodes;
  nodes.y0 = y0;
  nodes.rows = rows;
  nodes.nx = (grid.width - 1) / kNodeStep + 2;
  const int64_t ny = (rows - 1) / kNodeStep + 2;
  nodePositions(place, proj, grid, y0, nodes.nx, ny, nodes.row, nodes.col);
  return nodes;
}

void resampleStrip(const Placement& place, const Projection& proj, const MapGrid& grid,
                   const std::vector<float>& power, int64_t y0, int64_t rows, float* out) {
  interpolateStrip(stripNodes(place, proj, grid, y0, rows), place.geometry(), grid, power, out);
}

namespace {

// Rows [yBegin, yEnd) of a strip, in bands of a few node spans across: the
// image pixels a band reads stay in the cache from one row to the next, at
// any heading.
void interpolateRows(const StripNodes& nodes, const Geometry& g, const MapGrid& grid, const std::vector<float>& power,
                     float* out, int64_t yBegin, int64_t yEnd) {
  constexpr int64_t kBandNodes = 16;
  const int64_t nx = nodes.nx;
  const std::vector<double>&nodeRow = nodes.row, &nodeCol = nodes.col;
  std::vector<double> lineRow(static_cast<size_t>(kBandNodes + 1)), lineCol(lineRow.size());
  const double step = static_cast<double>(kNodeStep);
  for (int64_t i0 = 0; i0 + 1 < nx && i0 * kNodeStep < grid.width; i0 += kBandNodes) {
    const int64_t i1 = std::min(i0 + kBandNodes, nx - 1);
    for (int64_t y = yBegin; y < yEnd; ++y) {
      const int64_t j = y / kNodeStep;
      const double fy = static_cast<double>(y - j * kNodeStep) / step;
      for (int64_t i = i0; i <= i1; ++i) {
        const size_t a = static_cast<size_t>(j * nx + i), b = static_cast<size_t>((j + 1) * nx + i);
        lineRow[i - i0] = nodeRow[a] + (nodeRow[b] - nodeRow[a]) * fy;
        lineCol[i - i0] = nodeCol[a] + (nodeCol[b] - nodeCol[a]) * fy;
      }
      float* o = out + y * grid.width;
      for (int64_t i = i0; i < i1 && i * kNodeStep < grid.width; ++i) {
        const int64_t x0 = i * kNodeStep, n = std::min(kNodeStep, grid.width - x0), k = i - i0;
        sampleSpan(power.data(), g.rows, g.cols, lineRow[k], (lineRow[k + 1] - lineRow[k]) / step, lineCol[k],
                   (lineCol[k + 1] - lineCol[k]) / step, n, o + x0);
      }
    }
  }
}

}  // namespace

// Rows of the strip a node row at a time, on two threads.
void interpolateStrip(const StripNodes& nodes, const Geometry& g, const MapGrid& grid,
                      const std::vector<float>& power, float* out) {
  inChunks(nodes.rows, kNodeStep,
           [&](int, int64_t begin, int64_t end) { interpolateRows(nodes, g, grid, power, out, begin, end); });
}

}  // namespace geocode
