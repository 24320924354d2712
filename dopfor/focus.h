// Focusing core: reference function, look windows and references, the look
// loop over one line spectrum. All buffers are owned by the caller.
#pragma once

#include <cstdint>

#include "config.h"

namespace sig {
class PlannedFFT;
}

namespace dopfor {

// Exchanges the two halves of an n-point complex array (zero Doppler moves
// to index n/2). in and out must be distinct.
void swapHalves(const double* in, double* out, int64_t n);

// Fills ref (n complex) with the windowed time-domain reference of m points
// for focus range rf; the rest stays zero.
void computeReference(const Params& p, double rf, int64_t m, double* ref, int64_t n);

// The frequency-domain counterpart of computeReference: fills spectrum (n
// complex, halves exchanged: zero Doppler at n/2) with the reference's
// spectrum in its stationary-phase form, flat in magnitude (the time-domain
// reference's value at zero Doppler) and weighted by the time window at the
// aperture position that each Doppler frequency comes from. Its phase holds
// the same delay of (m - 1) / 2 points, so the focused samples land where the
// time-domain reference puts them. Unlike the FFT of the m-point reference,
// it does not roll off over the last few bins of the band. m below 1 gives
// zeros. With a centroid ($DopCentroid) the phase is that of the squinted
// range history at each bin's true Doppler frequency (the centroid added
// back), less its part linear in frequency, and the window is the
// unsquinted one over the same bins: a target focuses where the beam centre
// crossed it, with the unsquinted flight's sidelobes and width.
// Only bins from ... to - 1 are formed (the looks' span; the rest stays zero),
// all of them by default.
void computeReferenceSpectrum(const Params& p, double rf, int64_t m, double* spectrum, int64_t n, int64_t from = 0,
                              int64_t to = -1);

// Look window over lookPts frequency bins: c + (1 - c) sin^2(k pi / (lookPts - 1)).
void frequencyWindow(double c, double* w, int64_t lookPts);

// Look references: row j, element k = refSpectrum[s_j + k] * w[k].
void buildLookRefs(const Params& p, const Derived& d, const double* refSpectrum, const double* w, double* lookRefs);

// One look: multiplies the line spectrum band with the look reference,
// places the product in the inverse buffer at its own frequency and runs the
// inverse transform. inv holds InvFFTSize complex values afterwards.
void focusLook(const Derived& d, const double* lineSpectrum, const double* lookRef, int64_t start,
               const sig::PlannedFFT& inverse, double* inv);

}  // namespace dopfor
