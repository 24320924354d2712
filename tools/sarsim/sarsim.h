// sarsim: a simulated flight of the TAMRE radar over point targets.
//
// Writes what the processing chain reads: the raw IQ file (one line per
// stored pulse), a recording file with the configuration header and motion
// records carrying the platform's position, and a truth file (key=value,
// shell-readable) with the geometry, the PRI bookkeeping and the targets.
//
// Conventions the processors expect: the transmitted chirp is
// exp(-i pi k t^2) centred on the echo's delay, the carrier phase of an echo
// from range R is exp(-i 4 pi R / lambda); both are focused by reference
// signs of -1. Range bin j of a line is the two-way delay Delay0 + j / fs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sarsim {

struct Target {
  double range = 0;   // slant range at closest approach to the reference chord, m
  double pulse = 0;   // stored pulse index of closest approach (fractional)
  double amplitude = 1.0;
};

struct Scene {
  std::string name = "vhf";
  // Radar
  double carrier = 141.0e6;     // Hz
  double a2d = 12.0e6;          // range sampling frequency, Hz
  double bandwidth = 5.0e6;     // chirp bandwidth, Hz
  double pulseLength = 10.0e-6; // s
  double prf = 136.364;         // stored pulses per second
  double delay0 = 26.7e-6;      // two-way delay of range bin 0, s
  int64_t rangeBins = 256;      // IQ points per line
  int64_t pulses = 4096;        // stored lines
  double azBeamwidth = 0;       // deg; 0: wide enough for `aperture`
  double aperture = 0;          // illuminated track length per target, m (0: from beamwidth)
  // Platform: a straight nominal track from (lat, lon, height) along heading
  double lat = -34.0, lon = 18.5, height = 3000.0;  // deg, deg, m
  double heading = 80.0;        // deg from north
  double speed = 72.0;          // m/s
  char antenna = 'R';           // 'L' or 'R' of the direction of flight
  double utcStart = 43200.0;    // s of day at pulse 0
  // Deviations from the nominal track: sinusoids over the whole flight
  double crossAmp = 0, crossCycles = 0;  // horizontal, across track, m
  double vertAmp = 0, vertCycles = 0;    // vertical, m
  // The beam centre's angle off broadside, positive forward (deg): the
  // echoes' Doppler centroid is 2 V sin(squint) / lambda.
  double squint = 0;
  // Navigation error: the recording's positions are the true ones plus a
  // drift across the track (naverrDrift u^2, u = t / flight time) and
  // sinusoids of naverrCycles cycles over the flight, across the track
  // (naverrCross, positive right of the direction of flight) and vertically
  // (naverrVert, positive up). The echoes come from the true track.
  double naverrDrift = 0, naverrCross = 0, naverrVert = 0, naverrCycles = 0;
  // Targets and background
  std::vector<Target> targets;
  double clutter = 0;           // rms amplitude of a random clutter background (0: none)
  int64_t clutterCount = 400;
  uint32_t seed = 1;
  // Raw data
  int64_t dataType = 0;         // 0 unsigned char (DC 127), 3 float
  double gain = 40.0;           // counts per unit target amplitude (type 0)
  double noise = 0;             // rms thermal noise, counts
  int64_t headerBytes = 0, footerBytes = 0;
  // Recording
  int64_t dataStartLP = 1000;   // ZOV PRI of the first stored pulse
  int64_t motionEvery = 4;      // stored pulses between motion records
  int64_t recordBins = 256;     // "Sampling Bins" in the header (PRI ID increment = bins / 256)
  // Also write the recorded positions at full precision (nav.txt), free of
  // the recording's word rounding.
  bool navText = false;
};

// A named scene: "vhf" (141 MHz, like the templates) or "curv" (1.3 GHz,
// finer resolution, range curvature of several bins at far range).
Scene presetScene(const std::string& name);

// Applies "key=value" settings (see the usage text); throws sig::FatalError.
void applySetting(Scene& s, const std::string& keyValue);

// Checks the scene; throws sig::FatalError.
void validate(const Scene& s);

double wavelength(const Scene& s);
int64_t priIncrement(const Scene& s);  // ZOV PRIs per stored pulse

// Platform position (ECEF) at stored pulse time t = n / PRF: the nominal
// constant-altitude track, the straight chord between its ends (the reference
// for targets and motion compensation) and the true position with deviations.
void nominalPosition(const Scene& s, double t, double xyz[3]);
void chordPosition(const Scene& s, double t, double xyz[3]);
void truePosition(const Scene& s, double t, double xyz[3]);
// The position the recording holds: the true one plus the navigation error.
void recordedPosition(const Scene& s, double t, double xyz[3]);
// The navigation error (recorded minus true) across the track and up, m.
void navigationError(const Scene& s, double t, double& across, double& up);
// The Doppler centroid of the echoes, Hz: the value whose derotation
// exp(-i 2 pi fdc n / PRF) brings the lines' centroid to zero.
double dopplerCentroid(const Scene& s);

// ECEF position of a target.
void targetPosition(const Scene& s, const Target& t, double xyz[3]);

// The complex echo of one line (rangeBins samples) at pulse n.
void simulateLine(const Scene& s, const std::vector<std::vector<double>>& scatterers, int64_t n,
                  std::vector<double>& iq);

// Scatterers as rows (x, y, z, amplitude): targets first, then clutter.
std::vector<std::vector<double>> scatterers(const Scene& s);

// The three output files. Throw sig::FatalError on write failures.
void writeRaw(const Scene& s, const std::string& path);
void writeRecording(const Scene& s, const std::string& path);
void writeTruth(const Scene& s, const std::string& path);

}  // namespace sarsim
