// pinpoint: point-target quality (resolution, sidelobes, position) of an image.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pinpoint.h"
#include "progrun.h"

namespace {

constexpr const char* kVersion = "1.0";

void printUsage() {
  sig::printLines(stdout, {
      "Point-target quality of a focused SAR image.\n\n",
      "USAGE : pinpoint [InFile] [Type] [Detection] [Width] [Height] [options]\n\n",
      "Type (data type) : 0 uchar, 1 ushort, 2 int (4 bytes), 3 float, 4 double\n",
      "Detection        : 0 complex, 1 magnitude, 2 power, 3 power in dB\n",
      "Width / Height   : pixels per row (azimuth) / rows (range bins)\n",
      "Options:\n",
      "  targets=FILE   expected positions, one \"row col\" per line (else the peaks are found)\n",
      "  radius=n       search radius around an expected position (default 3)\n",
      "  peaks=n        most peaks to find (default 10); dyn=dB their range below the strongest (25)\n",
      "  sep=n          least distance of found peaks in pixels (default 8)\n",
      "  cut=n          cut length in pixels, a power of two (default 64)\n",
      "  up=n           upsampling factor, a power of two (default 16)\n",
      "  rngwin=a[,b]   window constants over the range band (for the theoretical values)\n",
      "  azwin=a[,b]    window constants over the azimuth band\n",
      "  rngos=x azos=x pixels per 1/bandwidth in range and azimuth\n",
      "  rngchirp=B,T,fs range theory from the chirp itself (bandwidth, pulse length,\n",
      "                 sampling) compressed against its matched, windowed reference\n",
      "  csv=FILE       also write the table as comma-separated values\n\n",
  });
}

struct Options {
  pinpoint::ImageDesc desc;
  std::string targets, csv;
  int64_t radius = 3, peaks = 10, sep = 8, cut = 64, up = 16;
  double dyn = 25.0, rngos = 0, azos = 0;
  std::vector<double> rngwin, azwin, rngchirp;
};

bool powerOfTwo(int64_t v) { return v >= 2 && (v & (v - 1)) == 0; }

std::vector<double> parseList(const char* text, const char* arg) {
  std::vector<double> out;
  std::string s(text);
  size_t pos = 0;
  while (pos <= s.size()) {
    const size_t comma = s.find(',', pos);
    const std::string item = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    double v = 0;
    if (!sig::parseDouble(item.c_str(), v) || v < 0 || v > 1)
      sig::fail("ERROR - argument %s: window constants from 0 to 1 expected!\n", arg);
    out.push_back(v);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

Options parseArgs(int argc, char** argv) {
  Options o;
  o.desc.file = argv[1];
  auto number = [](const char* text, const char* arg) {
    int64_t v = 0;
    if (!sig::parseLong(text, v)) sig::fail("ERROR - argument %s is not a valid number!\n", arg);
    return v;
  };
  o.desc.type = number(argv[2], argv[2]);
  o.desc.detection = number(argv[3], argv[3]);
  o.desc.width = number(argv[4], argv[4]);
  o.desc.height = number(argv[5], argv[5]);
  for (int i = 6; i < argc; ++i) {
    const char* a = argv[i];
    const char* eq = std::strchr(a, '=');
    if (!eq) sig::fail("ERROR - unknown argument %s!\n", a);
    const std::string key(a, eq);
    const char* val = eq + 1;
    auto real = [&](double& out) {
      if (!sig::parseDouble(val, out) || !(out > 0)) sig::fail("ERROR - argument %s is not a valid number!\n", a);
    };
    if (key == "targets") o.targets = val;
    else if (key == "csv") o.csv = val;
    else if (key == "radius") o.radius = number(val, a);
    else if (key == "peaks") o.peaks = number(val, a);
    else if (key == "sep") o.sep = number(val, a);
    else if (key == "cut") o.cut = number(val, a);
    else if (key == "up") o.up = number(val, a);
    else if (key == "dyn") real(o.dyn);
    else if (key == "rngos") real(o.rngos);
    else if (key == "azos") real(o.azos);
    else if (key == "rngwin") o.rngwin = parseList(val, a);
    else if (key == "azwin") o.azwin = parseList(val, a);
    else if (key == "rngchirp") {
      o.rngchirp.clear();
      std::string v(val);
      size_t pos = 0;
      while (true) {
        const size_t comma = v.find(',', pos);
        double x = 0;
        if (!sig::parseDouble(v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos).c_str(), x) || !(x > 0))
          sig::fail("ERROR - argument %s: rngchirp=bandwidth,pulselength,a2dfreq expected!\n", a);
        o.rngchirp.push_back(x);
        if (comma == std::string::npos) break;
        pos = comma + 1;
      }
      if (o.rngchirp.size() != 3 || o.rngchirp[1] * o.rngchirp[2] > 1e6)
        sig::fail("ERROR - argument %s: rngchirp=bandwidth,pulselength,a2dfreq expected!\n", a);
    }
    else sig::fail("ERROR - unknown argument %s!\n", a);
  }
  if (!powerOfTwo(o.cut) || o.cut > 4096) sig::fail("ERROR - cut=%ld must be a power of two up to 4096!\n", static_cast<long>(o.cut));
  if (!powerOfTwo(o.up) || o.up > 256) sig::fail("ERROR - up=%ld must be a power of two up to 256!\n", static_cast<long>(o.up));
  if (o.radius < 0 || o.radius > 1000 || o.sep < 1 || o.sep > 1000 || o.peaks < 1 || o.peaks > 100000)
    sig::fail("ERROR - radius, sep or peaks out of range!\n");
  return o;
}


int run(int argc, char** argv) {
  sig::printBanner(stdout, "PINPOINT", kVersion);
  if (argc < 6) {
    printUsage();
    return 1;
  }
  const Options o = parseArgs(argc, argv);
  const pinpoint::Image img = pinpoint::loadImage(o.desc);
  std::vector<pinpoint::Target> expected;
  std::vector<pinpoint::Target> peaks;
  if (!o.targets.empty()) {
    expected = pinpoint::readTargets(o.targets);
    for (const auto& t : expected) peaks.push_back(pinpoint::refinePeak(img, t, o.radius));
  } else {
    peaks = pinpoint::findPeaks(img, o.sep, o.dyn, static_cast<int>(o.peaks));
  }
  std::printf("Image %s : %ld x %ld pixels, %ld target(s)\n\n", o.desc.file.c_str(), static_cast<long>(o.desc.width),
              static_cast<long>(o.desc.height), static_cast<long>(peaks.size()));
  std::printf("%-6s %7s %9s %9s | %8s %8s %8s | %8s %8s %8s | %7s %7s\n", "Target", "Peak dB", "Row", "Col",
              "RngIRW", "RngPSLR", "RngISLR", "AzIRW", "AzPSLR", "AzISLR", "dRow", "dCol");
  FILE* csv = nullptr;
  sig::File csvFile;
  if (!o.csv.empty()) {
    csvFile = sig::File(o.csv, "w", 0);
    if (!csvFile.is_open()) sig::fail("ERROR - csv file %s not opened!\n", o.csv.c_str());
    csv = csvFile.get();
    std::fprintf(csv, "target,peak_db,row,col,rng_irw,rng_pslr,rng_islr,az_irw,az_pslr,az_islr,drow,dcol\n");
  }
  double maxPower = 0;
  for (const auto& p : peaks)
    maxPower = std::max(maxPower, img.power(static_cast<int64_t>(p.row), static_cast<int64_t>(p.col)));
  for (size_t i = 0; i < peaks.size(); ++i) {
    const int64_t r = static_cast<int64_t>(peaks[i].row), c = static_cast<int64_t>(peaks[i].col);
    const auto rq = pinpoint::measureCut(img, r, c, true, static_cast<int>(o.cut), static_cast<int>(o.up));
    const auto aq = pinpoint::measureCut(img, r, c, false, static_cast<int>(o.cut), static_cast<int>(o.up));
    const double p = img.power(r, c);
    const double peakDb = p > 0 && maxPower > 0 ? 10 * std::log10(p / maxPower) : -99.0;
    const double dRow = expected.empty() ? 0.0 : rq.peakPos - expected[i].row;
    const double dCol = expected.empty() ? 0.0 : aq.peakPos - expected[i].col;
    std::printf("%-6zu %7.2f %9.3f %9.3f | %8.3f %8.2f %8.2f | %8.3f %8.2f %8.2f | %7.3f %7.3f\n", i + 1, peakDb,
                rq.peakPos, aq.peakPos, rq.irw, rq.pslrDb, rq.islrDb, aq.irw, aq.pslrDb, aq.islrDb, dRow, dCol);
    if (csv)
      std::fprintf(csv, "%zu,%.4f,%.4f,%.4f,%.5f,%.3f,%.3f,%.5f,%.3f,%.3f,%.4f,%.4f\n", i + 1, peakDb, rq.peakPos,
                   aq.peakPos, rq.irw, rq.pslrDb, rq.islrDb, aq.irw, aq.pslrDb, aq.islrDb, dRow, dCol);
  }
  if (o.rngos > 0 || o.azos > 0 || !o.rngchirp.empty()) {
    const double rngWindow = o.rngwin.empty() ? 1.0 : o.rngwin[0];
    const auto rt = !o.rngchirp.empty()
                        ? pinpoint::theoreticalChirp(o.rngchirp[0], o.rngchirp[1], o.rngchirp[2], rngWindow)
                    : o.rngos > 0 ? pinpoint::theoretical(o.rngwin.empty() ? std::vector<double>{1.0} : o.rngwin, o.rngos)
                                  : pinpoint::CutQuality{};
    const auto at = o.azos > 0 ? pinpoint::theoretical(o.azwin.empty() ? std::vector<double>{1.0} : o.azwin, o.azos)
                               : pinpoint::CutQuality{};
    std::printf("%-6s %7s %9s %9s | %8.3f %8.2f %8.2f | %8.3f %8.2f %8.2f |\n", "theory", "", "", "", rt.irw,
                rt.pslrDb, rt.islrDb, at.irw, at.pslrDb, at.islrDb);
    if (csv)
      std::fprintf(csv, "theory,,,,%.5f,%.3f,%.3f,%.5f,%.3f,%.3f,,\n", rt.irw, rt.pslrDb, rt.islrDb, at.irw, at.pslrDb,
                   at.islrDb);
  }
  if (csv && !csvFile.close()) sig::fail("ERROR - in writing csv file %s!\n", o.csv.c_str());
  std::printf("\nWidths in pixels (3 dB), sidelobe ratios in dB, positions in pixels.\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), stdout);
    return e.status();
  }
}
