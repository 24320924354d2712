/*
 * Builds a 0/1 notch filter for a range line from its power spectrum, summed with lines read
 * ahead. Bins more than cutoffDb above a running median of the spectrum are zeroed and their
 * neighbours halved. NotchWork holds the buffers and planned transform reused across calls.
 */
#include "specnull.h"

#include <cmath>

#include "sigcore.h"

namespace rangeline {

NotchWork::NotchWork(int64_t fftSize, int64_t kernLen)
    : forward(fftSize, -1), fftSize_(fftSize), kernLen_(kernLen) {
  const size_t n = static_cast<size_t>(fftSize);
  spectrum.assign(2 * n, 0.0);
  power.assign(n, 0.0);
  rotated.assign(n, 0.0);
  filtered.assign(n, 0.0);
  window.assign(static_cast<size_t>(kernLen), 0.0);
}

namespace {

void addPower(const double* x, int64_t n, double* power, bool first) {
  for (int64_t i = 0; i < n; ++i) {
    const double p = x[2 * i] * x[2 * i] + x[2 * i + 1] * x[2 * i + 1];
    power[i] = first ? p : power[i] + p;
  }
}

}  // namespace

void notch(int64_t numFFTLines, int64_t kernLen, FILE* in, const ReadSetup& setup, int64_t linesInRun,
           double cutoffDb, int64_t currentLine, int64_t& lineCounter, ReadBuffers& buffers, const double* stc,
           const double* line, double* filter, NotchWork& work) {
  const int64_t N = work.fftSize();
  double* spectrum = work.spectrum.data();
  double* P = work.power.data();

  for (int64_t i = 0; i < 2 * N; ++i) spectrum[i] = line[i];
  work.forward.run(spectrum);
  addPower(spectrum, N, P, true);

  int64_t use = numFFTLines;
  // Example: numFFTLines 8, currentLine 95, linesInRun 100 give use 5, this line plus four read
  // ahead.
  if (currentLine + numFFTLines > linesInRun) use = linesInRun - currentLine;
  if (use > 1) {
    // Restoring the position afterwards makes the caller's next read the line after this one.
    const int64_t here = ftello(in);
    int64_t counter = lineCounter;  // the caller counts these lines again when it reads them
    for (int64_t k = 1; k < use; ++k) {
      PulsorReadLine(in, setup, currentLine, counter, buffers, stc, spectrum);
      work.forward.run(spectrum);
      addPower(spectrum, N, P, false);
    }
    fseeko(in, here, SEEK_SET);
  }

  // Empty bins get a floor of -60 dB instead of minus infinity.
  for (int64_t i = 0; i < N; ++i) P[i] = P[i] > 0.0 ? 10.0 * std::log10(P[i]) : 10.0 * std::log10(1e-6);

  // Negative to positive frequencies, a running median across them, and back.
  const int64_t h = N / 2;
  double* Q = work.rotated.data();
  double* Med = work.filtered.data();
  for (int64_t k = 0; k < N; ++k) Q[k] = P[(k + h + 1) % N];
  const int64_t K = kernLen;
  const int64_t w = (K - 1) / 2;
  for (int64_t i = 0; i < w && i < N; ++i) Med[i] = Q[i];
  // No full window fits at the first w and last K - w - 1 bins, so they keep their own value.
  for (int64_t i = N - K + w + 1; i < N; ++i)
    if (i >= 0) Med[i] = Q[i];
  double* win = work.window.data();
  for (int64_t j = 0; j + K <= N; ++j) {
    for (int64_t k = 0; k < K; ++k) win[k] = Q[j + k];
    Med[w + j] = median(win, K);
  }

  for (int64_t i = 0; i < N; ++i) {
    // For even N this undoes the rotation: N = 8, h = 4 maps P[0] to Q[3].
    const int64_t src = ((i + h - 1) % N + N) % N;
    const double background = Med[src];
    filter[2 * i] = P[i] - background > cutoffDb ? 0.0 : 1.0;
    filter[2 * i + 1] = 0.0;
  }

  // Widen each notch: its neighbours are halved (the filter is circular).
  auto halve = [filter](int64_t i) { filter[2 * i] *= 0.5; };
  // Zeros survive halving, and halved values never reach zero, so the order does not matter; a bin
  // between two notches ends at 0.25. Bins 0 and N - 1 come first because their neighbours wrap.
  if (filter[0] == 0.0) {
    halve(N - 1);
    halve(1 % N);
  }
  if (filter[2 * (N - 1)] == 0.0) {
    halve(N >= 2 ? N - 2 : 0);
    halve(0);
  }
  for (int64_t k = 1; k <= N - 2; ++k)
    if (filter[2 * k] == 0.0) {
      halve(k - 1);
      halve(k + 1);
    }
}

}  // namespace rangeline
