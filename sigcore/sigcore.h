// sigcore: the shared processing library of the TAMRE suite.
//
// Text reading of command files and recording headers, the complex FFT and
// small numeric helpers, byte-order and date-stamp helpers. Every routine
// works on streams and buffers owned by the caller and keeps no state.
#pragma once

#include <cstdint>
#include <cstdio>

// ---------------------------------------------------------------------------
// Command-file and text reading
// ---------------------------------------------------------------------------

// Finds `key` followed by `arrow` (searched from the character after the key;
// "" means only the key) from byte offset `start` (-1: the current position),
// reading at most `limit` + 1 characters (limit < 0: no limit).
// Returns 0 when found, the stream standing right after the arrow (after the
// key when the arrow is empty); 1 when not found, the stream put back at the
// start position. Keys and arrows longer than 79 characters abort the process.
int SeekP(FILE* fp, const char* key, const char* arrow, int64_t limit, int64_t start);

// Like SeekP(fp, key, "=>", -1, 0), but on failure the stream stays where the
// search stopped (end of file). Returns 0 when found, 1 when not.
int FindParam(FILE* fp, const char* key);

// Searches `text` from the current position. Returns 1 when found (stream
// just after it), 0 when not (stream at the end of the file). "" returns 0.
int FindStr(FILE* fp, const char* text);

// Reads the rest of the line (after one optional blank) into buf, at most
// size - 1 characters, removing one trailing "\n" or "\r\n".
// Returns 1 if the string is empty, 0 otherwise.
int ReadStr(FILE* fp, char* buf, int size);

// ReadStr, then removes all trailing blanks (spaces only).
int ReadStr2(FILE* fp, char* buf, int size);

// Reads one character, skipping one blank. At end of file (or byte 255) stores
// a blank and returns 1; otherwise stores the character and returns 0.
int ReadChar(FILE* fp, char* out);

// Reads one blank-delimited token (leading blanks skipped, ends at line feed,
// blank or end of file) into buf, at most size - 1 characters. Returns 0.
int GetString(FILE* fp, char* buf, int size);

// Reads until the last three characters read are "==>". Returns 0 with the
// stream after the '>', or 1 when the end of the file came first.
int seekarrow(FILE* fp);

// Reads and discards characters up to and including the first `c`, or to the
// end of the file. Returns 0.
int skipchar(FILE* fp, int c);

// ---------------------------------------------------------------------------
// FFT and signal helpers. Complex arrays are interleaved doubles (re, im).
// ---------------------------------------------------------------------------

// In-place radix-2 FFT of n complex samples (n a power of two) starting at
// data[0]. isign -1: forward, exp(-2 pi i s k / n); +1: inverse. Unscaled.
void CFFT(double* data, int64_t n, int isign);

// The same on single-precision complex data.
void CFFT_float(float* data, int64_t n, int isign);

// out = a * b for complex values (pairs of doubles); out distinct from a, b.
int Cmult(const double* a, const double* b, double* out);

// out[k] = re^2 + im^2 of the n complex samples of iq. Returns 0.
int IQ2power(double* out, const double* iq, int64_t n);

// The lag of the largest positive circular correlation of a and b (ties keep
// the earlier lag), or -999 when none is positive or n <= 0.
int64_t CorrelMaxIndex(const double* a, const double* b, int64_t n);

// Sorts values[0..n-1] ascending in place (stable insertion sort) and returns
// values[(n - 1) / 2]. Returns 0.0 for n < 1.
double median(double* values, int64_t n);

// The smallest power of two not less than n (1 for n <= 1).
int64_t nextPowerOfTwo(int64_t n);

// ---------------------------------------------------------------------------
// Byte order, packed integers and date stamps
// ---------------------------------------------------------------------------

// 1 on a big-endian host, 0 otherwise.
int HostBigEndian();

// Writes bits 31..0 of value as four bytes, most significant first. Returns 4.
int BigEndWriteInt4B(FILE* fp, int64_t value);

// Writes bits 15..0 of value as two bytes, most significant first. Returns 2.
int BigEndWriteInt2B(FILE* fp, int32_t value);

// Reads four big-endian bytes as 0 .. 4294967295; 0 on a short read.
int64_t BigEndReadInt4B(FILE* fp);

// Reads two big-endian bytes as 0 .. 65535; 0 on a short read.
int32_t BigEndReadInt2B(FILE* fp);

// The low 32 bits of value with their four bytes reversed (0 .. 4294967295).
int64_t ConvertLong(int64_t value);

// Fills the date stamp "YYYYMMDD" and the time stamp "HHMMSS00" (both need 9
// bytes) from the system clock, UTC. Returns 8.
int FindDateTime(char* date, char* time);

// The same for a given clock reading T (seconds since 1970-01-01 UTC).
int FindDateTimeAt(int64_t T, char* date, char* time);
