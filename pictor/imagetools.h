// The image routines of the pictor module: unblocking of block-written
// images, ground-range projection and the AIRSAR format writer. Each takes
// its inputs as arguments, reports on the stream it is given and returns 1
// when its output was written, 0 after an error.
#pragma once

#include <cstdint>
#include <cstdio>

// Joins the rows of an image written as blockCount blocks of blockRows rows:
// output row r is row r of block 0, then row r of block 1, and so on.
// detection 0 means complex pixels (I then Q); dataType is the sample code 0-4.
int UnBlockDpfFile(FILE* report, const char* inFile, const char* outFile, int64_t detection, int64_t dataType,
                   int64_t blockRows, int64_t rowWidth, int64_t blockCount);

// Resamples every line of a detected slant-range image (lineCount lines of
// rangeBins samples) onto a uniform ground-range grid for a flat earth and a
// platform at height H. R0 is the near slant range and dr the slant bin
// spacing (metres). The ground bin spacing is stored in *dg as soon as it is
// known. kernel 1 is nearest neighbour, an even kernel the number of sinc taps.
int ProjImageToGrndRng(FILE* report, const char* inFile, const char* outFile, int64_t lineCount,
                       int64_t rangeBins, int64_t dataType, double R0, double dr, double H, double* dg,
                       int64_t kernel);

// Text fields of the AIRSAR header records hold at most 149 characters.
inline constexpr int kAirsarTextBytes = 150;

// Values of the AIRSAR old header record (fields 1-17 of the file, in order).
struct AirsarOldHeader {
  int64_t recordLength = 0;
  int64_t numHeaderRecords = 0;
  int64_t samplesPerRecord = 0;
  int64_t linesInImage = 0;
  int64_t bytesPerSample = 0;
  char processorVersion[kAirsarTextBytes] = {};
  char dataType[kAirsarTextBytes] = {};
  char rangeProjection[kAirsarTextBytes] = {};
  double rangePixelSpacing = 0.0;
  double azimuthPixelSpacing = 0.0;
  int64_t offsetOldHeader = 0;
  int64_t offsetUserHeader = 0;
  int64_t offsetFirstDataRecord = 0;
  int64_t offsetParameterHeader = 0;
  char lineFormat[kAirsarTextBytes] = {};
  int64_t offsetCalibrationHeader = 0;
  int64_t offsetDemHeader = 0;
};

// Values of the AIRSAR parameter header record (fields 18-110, in order).
// A value of -999 in most numeric fields leaves the field blank.
struct AirsarParamHeader {
  char headerName[kAirsarTextBytes] = {};
  char siteName[kAirsarTextBytes] = {};
  double siteLatitude = 0.0;
  double siteLongitude = 0.0;
  char imageTitle[kAirsarTextBytes] = {};
  int64_t cdromId = 0;
  char frequency[kAirsarTextBytes] = {};
  char polarization[kAirsarTextBytes] = {};
  char dataType[kAirsarTextBytes] = {};
  int64_t dataId = 0;
  int64_t archivalFlag = 0;
  int64_t cdromStartPri = 0;
  int64_t procSceneStartPri = 0;
  double sceneStartLatitude = 0.0;
  double sceneStartLongitude = 0.0;
  double sceneEndLatitude = 0.0;
  double sceneEndLongitude = 0.0;
  int64_t hddtFootage = 0;
  char utcYear[kAirsarTextBytes] = {};
  int64_t utcDay = 0;
  double utcSecondsOfDay = 0.0;
  int64_t recordWindowDuration = 0;
  char frequenciesCollected[kAirsarTextBytes] = {};
  double digitalDelay = 0.0;
  double chirpDelay = 0.0;
  int64_t processorDelay = 0;
  double prfAtStart = 0.0;
  double samplingRate = 0.0;
  double centreFreqAtVideo = 0.0;
  double chirpBandwidth = 0.0;
  char chirpType[kAirsarTextBytes] = {};
  double pulseLength = 0.0;
  double processorWavelength = 0.0;
  double baroAltitude = 0.0;
  double radarAltimeterAltitude = 0.0;
  double heightAglUsed = 0.0;
  double siteElevation = 0.0;
  double trackAngle = 0.0;
  double yawAngle = 0.0;
  double pitchAngle = 0.0;
  double rollAngle = 0.0;
  double procYawAngle = 0.0;
  double procPitchAngle = 0.0;
  double procRollAngle = 0.0;
  double prfRatioHzPerKnot = 0.0;
  double prfRatioPerMetre = 0.0;
  double prfRatioCorrection = 0.0;
  int64_t rangeFftSize = 0;
  int64_t azimuthFftSize = 0;
  int64_t frameSize = 0;
  int64_t framesProcessed = 0;
  double rangeAlignDelayHH = 0.0;
  double rangeAlignDelayHV = 0.0;
  double rangeAlignDelayVH = 0.0;
  double rangeAlignDelayVV = 0.0;
  double nearSlantRange = 0.0;
  double farSlantRange = 0.0;
  double nearLookAngle = 0.0;
  double farLookAngle = 0.0;
  double azimuthLooks = 0.0;
  double rangeLooks = 0.0;
  char rangeWeighting[kAirsarTextBytes] = {};
  double rangeWeightingCoeff = 0.0;
  char azimuthWeighting[kAirsarTextBytes] = {};
  double azimuthWeightingCoeff = 0.0;
  double percentPrfBandwidth = 0.0;
  int64_t deskewFlag = 0;
  double slantRangeSpacing = 0.0;
  double slantRangeResolution = 0.0;
  double azimuthSpacing = 0.0;
  double azimuthResolution = 0.0;
  int64_t rmcInterpPoints = 0;
  int64_t azRefSizeNear = 0;
  int64_t azRefSizeFar = 0;
  double imageCentreLatitude = 0.0;
  double imageCentreLongitude = 0.0;
  double caltoneVideoFreq = 0.0;
  double caltonePowerHH = 0.0;
  double caltonePowerHV = 0.0;
  double caltonePowerVH = 0.0;
  double caltonePowerVV = 0.0;
  double calFactorHH = 0.0;
  double calFactorHV = 0.0;
  double calFactorVH = 0.0;
  double calFactorVV = 0.0;
  double hvVhPowerRatio = 0.0;
  double hvVhPhase = 0.0;
  double caltonePhaseHH = 0.0;
  double caltonePhaseHV = 0.0;
  double caltonePhaseVH = 0.0;
  double caltonePhaseVV = 0.0;
  double generalScaleFactor = 0.0;
  double gpsAltitude = 0.0;
};

// Writes the image (height lines of width pixels) as an AIRSAR file: the old
// header record, the parameter header record, then one fixed-length
// big-endian data record per line. Stores the record length, bytes per
// sample, data type text and record offsets into the two records first.
int WriteAIRSARFormat(FILE* report, const char* inFile, const char* outFile, int64_t dataType,
                      int64_t detection, int64_t width, int64_t height, AirsarOldHeader* oldHeader,
                      AirsarParamHeader* paramHeader);
