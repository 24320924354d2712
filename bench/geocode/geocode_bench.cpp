// Times geocode on a 2048 x 8192 float power image (2048 range bins of 8192
// azimuth pixels, speckle) next to reading the same image and writing it
// as an uncompressed GeoTIFF through GDAL alone, both as separate
// processes, best of five each (interleaved), and prints the ratios.
//   geocode_bench <path to geocode> [heading in degrees, default 90]
// The same binary with "--gdal-alone IMAGE OUT.tif" is the baseline.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cpl_string.h"
#include "gdal_priv.h"
#include "ogr_spatialref.h"

namespace {

// Each of the kRows rows is one range bin of kCols azimuth pixels; 2048 x 8192 floats x 4 bytes =
// 67.1 MB, the figure printed in main.
constexpr int64_t kRows = 2048, kCols = 8192;

// status stays -1 until a run completes; it then holds the exit code, or 128 plus the signal
// number when the child was killed.
struct RunStats {
  double seconds = 0.0;
  double cpuSeconds = 0.0;
  long maxRssKiB = 0;
  int status = -1;
};

// Runs argv inside dir with standard output and error discarded, and returns wall time, the
// child's CPU time and peak RSS, and its status.
RunStats timeRun(const std::vector<std::string>& argv, const std::string& dir) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child changes into dir so that the relative file names in the arguments (image.dat,
    // trakel.log, the outputs) resolve there.
    if (chdir(dir.c_str()) != 0) _exit(126);
    // Output goes to /dev/null, so the cost of writing to a terminal does not enter the timings.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    // Reached only if execvp fails; the recorded status then becomes 127.
    _exit(127);
  }
  RunStats s;
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.maxRssKiB = ru.ru_maxrss;
  s.cpuSeconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  // Follows the shell convention: a child killed by a signal is reported as 128 plus the signal
  // number.
  s.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return s;
}

// The baseline: read the raw image, write it with GDAL, no compression
// (or, for the compression floor, tiled and DEFLATE-compressed as geocode
// writes it, without overviews).
int gdalAlone(const char* image, const char* out, bool deflate) {
  // The whole image is read in one fread of kRows * kCols floats; a missing or short file returns
  // 1 before GDAL is touched.
  std::vector<float> data(static_cast<size_t>(kRows * kCols));
  FILE* f = std::fopen(image, "rb");
  if (f == nullptr || std::fread(data.data(), sizeof(float), data.size(), f) != data.size()) return 1;
  std::fclose(f);
  // Drivers must be registered before GetDriverByName can find GTiff.
  GDALAllRegister();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  // Left empty for the plain baseline, so GTiff uses its defaults.
  CPLStringList opts;
  if (deflate) {
    opts.SetNameValue("TILED", "YES");
    opts.SetNameValue("COMPRESS", "DEFLATE");
    opts.SetNameValue("ZLEVEL", "1");
    opts.SetNameValue("NUM_THREADS", "2");
  }
  // kCols is the raster width and kRows its height, so each range bin becomes one raster row.
  GDALDataset* ds = drv->Create(out, kCols, kRows, 1, GDT_Float32, opts.List());
  if (ds == nullptr) return 1;
  OGRSpatialReference srs;
  srs.importFromEPSG(32734);
  // GDAL's geotransform order: origin x, pixel width, rotation, origin y, rotation, pixel height.
  // The result is north-up with 12 m pixels, the negative height making rows run southward.
  double gt[6] = {300000, 12, 0, 6300000, 0, -12};
  ds->SetSpatialRef(&srs);
  ds->SetGeoTransform(gt);
  // One RasterIO call covers the whole raster; pixel and line spacing of 0 tell GDAL the buffer is
  // packed Float32.
  const CPLErr e = ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kCols, kRows, data.data(), kCols, kRows,
                                                  GDT_Float32, 0, 0, nullptr);
  // GDALClose flushes and closes the file; only the RasterIO error decides the return value.
  GDALClose(ds);
  return e == CE_None ? 0 : 1;
}

// Exponential speckle about a slowly varying mean, as a focused scene.
void writeImage(const std::string& path) {
  std::vector<float> row(static_cast<size_t>(kCols));
  FILE* f = std::fopen(path.c_str(), "wb");
  // A xorshift generator with a fixed non-zero seed, so every run writes the same image.
  uint64_t s = 88172645463325252ull;
  for (int64_t r = 0; r < kRows; ++r) {
    for (int64_t c = 0; c < kCols; ++c) {
      s ^= s << 13;
      s ^= s >> 7;
      s ^= s << 17;
      // s >> 11 keeps 53 bits; adding 0.5 and dividing by 2^53 puts u strictly inside (0, 1), so
      // log(u) is finite.
      const double u = (static_cast<double>(s >> 11) + 0.5) / 9007199254740992.0;
      // The mean varies between 500 and 2500, since the sin and cos product lies in [-1, 1].
      const double mean = 1000.0 * (1.5 + std::sin(c * 0.003) * std::cos(r * 0.005));
      // -mean * log(u) is exponentially distributed with that mean.
      row[c] = static_cast<float>(-mean * std::log(u));
    }
    std::fwrite(row.data(), sizeof(float), row.size(), f);
  }
  std::fclose(f);
}

// A trakel log of a level flight from 34 S, 18.5 E along the heading, 12 m
// per pulse, range bins from 4000 m at 3000 m above the terrain.
void writeLog(const std::string& path, double headingDeg) {
  // The track length is 12 m x 8191 pulse gaps = 98,292 m.
  const double lat = -34.0, lon = 18.5, len = 12.0 * (kCols - 1), h = headingDeg * M_PI / 180.0;
  // A spherical Earth of radius 6371 km is used; the cosine of the heading gives the northward
  // part, so a heading of 90 degrees leaves latitude unchanged.
  const double dLat = std::cos(h) * len / 6371000.0 * 180.0 / M_PI;
  // Longitude degrees shrink with cos(latitude). At 90 degrees heading: 98292 / (6371000 x 0.829)
  // ≈ 0.0186 rad ≈ 1.07 degrees of longitude.
  const double dLon = std::sin(h) * len / (6371000.0 * std::cos(lat * M_PI / 180.0)) * 180.0 / M_PI;
  FILE* f = std::fopen(path.c_str(), "w");
  // The processed PRIs run from 1000 to 1000 + kCols - 1, one per azimuth pixel, and the range
  // bins from 0 to kRows - 1.
  std::fprintf(f,
               "Antenna direction             : R\n"
               "Delay0                        : 2.66852e-05 sec\n"
               "A/D freq                      : 1.20000e+07 Hz\n"
               "PRF                           : 1.00000e+01 Hz\n"
               "Terrain altitude              : 0.000000 m\n"
               "Proc Q5 / ZOV start PRI                : 0 / 1000\n"
               "Proc Q5 / ZOV end PRI                  : %ld / %ld\n"
               "\nIMAGE GEOCODING:\n"
               "Image range bins processed          : 0 - %ld\n",
               static_cast<long>(kCols - 1), static_cast<long>(1000 + kCols - 1), static_cast<long>(kRows - 1));
  // The four image corners are written as zero latitude, longitude and altitude.
  const char* corners[] = {"near swath start", "far swath start", "near swath end", "far swath end"};
  for (const char* c : corners)
    std::fprintf(f, "Image %s latitude : 0 deg\nImage %s longitude : 0 deg\nImage %s altitude : 0 m\n", c, c, c);
  std::fprintf(f,
               "Image platform ref track start lat  : %.10f deg\n"
               "Image platform ref track start long : %.10f deg\n"
               "Image platform ref track start alt  : 3000.00 m (AMSL)\n"
               "Image platform ref track end lat    : %.10f deg\n"
               "Image platform ref track end long   : %.10f deg\n"
               "Image platform ref track end alt    : 3000.00 m (AMSL)\n",
               lat, lon, lat + dLat, lon + dLon);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  // The baseline modes are checked first, so the same binary serves as both the driver and the
  // GDAL-only program that it times.
  if (argc == 4 && std::string(argv[1]) == "--gdal-alone") return gdalAlone(argv[2], argv[3], false);
  if (argc == 4 && std::string(argv[1]) == "--gdal-deflate") return gdalAlone(argv[2], argv[3], true);
  if (argc < 2) {
    std::fprintf(stderr, "usage: geocode_bench <geocode> [heading deg]\n");
    return 2;
  }
  // Made absolute because timeRun changes the child's working directory before exec.
  const std::string geocode = std::filesystem::absolute(argv[1]).string();
  // /proc/self/exe gives this binary's own path (Linux), so it can rerun itself as the baseline
  // from inside dir.
  const std::string me = std::filesystem::read_symlink("/proc/self/exe").string();
  const double heading = argc > 2 ? std::atof(argv[2]) : 90.0;
  std::string tmpl = (std::filesystem::temp_directory_path() / "geocode-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 2;
  const std::string dir = tmpl;
  writeImage(dir + "/image.dat");
  writeLog(dir + "/trakel.log", heading);

  // The variants below copy this list and differ only in the output name and an added Compress
  // option.
  std::vector<std::string> gc = {geocode, "image.dat", "3", "2", std::to_string(kCols), std::to_string(kRows),
                                 "LogF=trakel.log", "OutF=map.tif"};
  std::vector<std::string> gcZstd = gc, gcNone = gc;
  gcZstd.back() = "OutF=map-zstd.tif";
  gcZstd.push_back("Compress=ZSTD");
  gcNone.back() = "OutF=map-none.tif";
  gcNone.push_back("Compress=NONE");
  const std::vector<std::string> base = {me, "--gdal-alone", "image.dat", "plain.tif"};
  const std::vector<std::string> deflate = {me, "--gdal-deflate", "image.dat", "deflate.tif"};
  // The order matters: the indices 0 to 4 of best are unpacked in this order further down.
  const std::vector<std::vector<std::string>> runs = {gc, gcZstd, gcNone, base, deflate};
  std::vector<RunStats> best(runs.size());
  // Each round runs every variant once, so the five samples of each variant are spread across the
  // whole benchmark run.
  for (int i = 0; i < 5; ++i) {  // interleaved, best of five each
    for (size_t k = 0; k < runs.size(); ++k) {
      const RunStats s = timeRun(runs[k], dir);
      // Selection is by wall time; the CPU, RSS and status kept are those of the same fastest run.
      if (i == 0 || s.seconds < best[k].seconds) best[k] = s;
    }
  }
  const RunStats &g = best[0], &z = best[1], &n = best[2], &b = best[3], &d = best[4];
  std::error_code ec;
  auto size = [&](const char* f) { return static_cast<double>(std::filesystem::file_size(dir + "/" + f, ec)) / 1e6; };
  std::printf("image: %ld x %ld float power (%.1f MB), heading %.0f deg\n", static_cast<long>(kCols),
              static_cast<long>(kRows), kRows * kCols * 4 / 1e6, heading);
  auto line = [](const char* what, const RunStats& s, double mb) {
    std::printf("%-40s: %.3f s wall, %.3f s CPU, %ld MiB peak, %.1f MB file, status %d\n", what, s.seconds,
                s.cpuSeconds, s.maxRssKiB / 1024, mb, s.status);
  };
  line("geocode (UTM grid, overviews), DEFLATE", g, size("map.tif"));
  line("geocode, Compress=ZSTD", z, size("map-zstd.tif"));
  line("geocode, Compress=NONE", n, size("map-none.tif"));
  line("GDAL alone (read, uncompressed GTiff)", b, size("plain.tif"));
  line("GDAL alone, DEFLATE as geocode writes", d, size("deflate.tif"));
  std::printf("ratio geocode DEFLATE / GDAL alone      : %.2f wall, %.2f CPU\n", g.seconds / b.seconds,
              g.cpuSeconds / b.cpuSeconds);
  std::printf("ratio geocode ZSTD / GDAL alone         : %.2f wall, %.2f CPU\n", z.seconds / b.seconds,
              z.cpuSeconds / b.cpuSeconds);
  std::printf("ratio geocode NONE / GDAL alone         : %.2f wall, %.2f CPU\n", n.seconds / b.seconds,
              n.cpuSeconds / b.cpuSeconds);
  std::printf("ratio GDAL DEFLATE / GDAL alone         : %.2f wall (the codec's own cost)\n", d.seconds / b.seconds);
  std::printf("ratio geocode DEFLATE / GDAL DEFLATE    : %.2f wall, %.2f CPU\n", g.seconds / d.seconds,
              g.cpuSeconds / d.cpuSeconds);
  // Setting GEOCODE_BENCH_KEEP to any value keeps the directory and its output files.
  if (std::getenv("GEOCODE_BENCH_KEEP") == nullptr) std::filesystem::remove_all(dir, ec);
  else std::printf("kept %s\n", dir.c_str());
  // Results are printed first; the exit code is 1 if any kept run ended with a non-zero status.
  for (const RunStats& s : best)
    if (s.status != 0) return 1;
  return 0;
}
