// The AIRSAR format writer: two fixed-length text header records, then one
// fixed-length big-endian data record per image line.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "imageio.h"
#include "imagetools.h"
#include "inputwindow.h"
#include "progrun.h"
#include "sigcore.h"

namespace {

// The fixed fields are 850 characters for the old header and 4650 for the parameter header, so a
// 5000-byte minimum lets every header that passes the field-width check fit in one record.
constexpr int64_t kMinRecordLength = 5000;
// Each field is the keyword plus its value, padded together to this width. This keeps every field
// at a fixed offset within its record.
constexpr int kFieldChars = 50;  // keyword and value together
// Widths above the largest signed 32-bit value are refused as out of range.
constexpr int64_t kMaxWidth = 2147483647;

// Formats the header fields one after another: each keyword is followed by
// its value right-aligned in the rest of its 50 characters. A value that does
// not fit is noted (the first one) and the record is not to be written.
class HeaderText {
 public:
  // With blankAt999 set, the value -999 makes the field keyword-plus-blanks instead of the number.
  void integer(const char* keyword, int64_t value, bool blankAt999) {
    if (blankAt999 && value == -999) return blank(keyword);
    put(keyword, format("%ld", static_cast<long>(value)));
  }
  // The comparison with -999.0 is exact, so a value such as -999.0001 is printed.
  void real(const char* keyword, const char* fmt, double value, bool blankAt999) {
    if (blankAt999 && value == -999.0) return blank(keyword);
    put(keyword, format(fmt, value));
  }
  void text(const char* keyword, const char* value) { put(keyword, textOf(value)); }
  // The site name is right-aligned in 30 characters first.
  void siteText(const char* keyword, const char* value) {
    const std::string name = textOf(value);
    put(keyword, name.size() < 30 ? std::string(30 - name.size(), ' ') + name : name);
  }
  // Blanks up to the record length.
  // The text as one record of the given length, blanks after it; the blanks
  // go out a block at a time (a record is as long as an image line).
  bool writeRecord(FILE* out, int64_t length) const {
    if (!sig::writeAll(out, text_.data(), text_.size())) return false;
    const std::string blanks(64 << 10, ' ');
    for (int64_t left = length - static_cast<int64_t>(text_.size()); left > 0;) {
      const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(blanks.size())));
      if (!sig::writeAll(out, blanks.data(), n)) return false;
      left -= static_cast<int64_t>(n);
    }
    return true;
  }
  // Accessors for the formatted text and the first overflow; ok() means that every field fit.
  const std::string& str() const { return text_; }
  bool ok() const { return tooLong_.empty(); }
  const std::string& tooLongKeyword() const { return tooLong_; }
  const std::string& tooLongValue() const { return tooLongValue_; }

 private:
  // On output longer than the buffer, this returns that many '#' characters instead of a truncated
  // value. The length is kept, so put still sees that the value is too long, since no field is
  // wider than 50 characters.
  static std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2))) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return std::string();
    if (n >= static_cast<int>(sizeof buf)) return std::string(static_cast<size_t>(n), '#');  // cannot fit anyway
    return std::string(buf, static_cast<size_t>(n));
  }
  // A text field holds at most 149 characters and its terminator; one
  // without a terminator is taken whole and cannot fit.
  static std::string textOf(const char* value) {
    // strnlen never reads past kAirsarTextBytes, even when the field has no terminator.
    return std::string(value, strnlen(value, kAirsarTextBytes));
  }
  // The value width is 50 minus the keyword length. For "DATA TYPE =" (11 characters) that is 39,
  // so "MAG_FLOAT" gets 30 leading blanks. Every keyword used here is shorter than 50 characters.
  // An oversized value is still appended, but ok() then fails, so the record is never written.
  void put(const char* keyword, const std::string& value) {
    const size_t width = kFieldChars - std::strlen(keyword);
    text_ += keyword;
    if (value.size() > width) {
      if (tooLong_.empty()) {
        tooLong_ = keyword;
        tooLongValue_ = value;
      }
      text_ += value;
      return;
    }
    text_.append(width - value.size(), ' ');
    text_ += value;
  }
  // This keeps the field's full 50 characters, so later fields keep their offsets.
  void blank(const char* keyword) {
    text_ += keyword;
    text_.append(kFieldChars - std::strlen(keyword), ' ');
  }

  std::string text_;
  // Only the first field that does not fit is recorded; tooLong_ stays empty while every value
  // fits.
  std::string tooLong_;
  std::string tooLongValue_;
};

// 17 fields. recordLength, bytesPerSample and the two offsets must already be set by
// WriteAIRSARFormat before this is called.
void buildOldHeader(HeaderText& t, const AirsarOldHeader& h) {
  t.integer("RECORD LENGTH IN BYTES =", h.recordLength, false);
  t.integer("NUMBER OF HEADER RECORDS =", h.numHeaderRecords, false);
  t.integer("NUMBER OF SAMPLES PER RECORD =", h.samplesPerRecord, false);
  t.integer("NUMBER OF LINES IN IMAGE =", h.linesInImage, false);
  t.integer("NUMBER OF BYTES PER SAMPLE =", h.bytesPerSample, false);
  t.text("TAMRE PROCESSOR VERSION =", h.processorVersion);
  t.text("DATA TYPE =", h.dataType);
  t.text("RANGE PROJECTION =", h.rangeProjection);
  t.real("RANGE PIXEL SPACING (METRES) =", "%.4f", h.rangePixelSpacing, false);
  t.real("AZIMUTH PIXEL SPACING (METRES) =", "%.4f", h.azimuthPixelSpacing, false);
  t.integer("BYTE OFFSET OF OLD HEADER =", h.offsetOldHeader, false);
  t.integer("BYTE OFFSET OF USER HEADER =", h.offsetUserHeader, false);
  t.integer("BYTE OFFSET OF FIRST DATA RECORD =", h.offsetFirstDataRecord, false);
  t.integer("BYTE OFFSET OF PARAMETER HEADER =", h.offsetParameterHeader, false);
  t.text("LINE FORMAT OF DATA =", h.lineFormat);
  t.integer("BYTE OFFSET OF CALIBRATION HEADER =", h.offsetCalibrationHeader, false);
  t.integer("BYTE OFFSET OF DEM HEADER =", h.offsetDemHeader, false);
}

// 93 fields. Most measurement fields pass blankAt999 true, so an unknown value (-999) is left
// blank.
void buildParamHeader(HeaderText& t, const AirsarParamHeader& p) {
  t.text("NAME OF HEADER", p.headerName);
  t.siteText("SITE NAME", p.siteName);
  t.real("LATITUDE OF SITE (DEGREES)", "%.4f", p.siteLatitude, false);
  t.real("LONGITUDE OF SITE (DEGREES)", "%.4f", p.siteLongitude, false);
  t.text("IMAGE TITLE", p.imageTitle);
  t.integer("CDROM ID", p.cdromId, true);
  t.text("FREQUENCY", p.frequency);
  t.text("POLARIZATION", p.polarization);
  t.text("DATA TYPE", p.dataType);
  t.integer("DATA ID", p.dataId, true);
  t.integer("ARCHIVAL FLAG", p.archivalFlag, false);
  t.integer("CDROM START PRI ID", p.cdromStartPri, false);
  t.integer("PROC SCENE START PRI ID", p.procSceneStartPri, false);
  t.real("LATITUDE AT START OF SCENE (DEGREES)", "%.4f", p.sceneStartLatitude, false);
  t.real("LONGITUDE AT START OF SCENE (DEGREES)", "%.4f", p.sceneStartLongitude, false);
  t.real("LATITUDE AT END OF SCENE (DEGREES)", "%.4f", p.sceneEndLatitude, false);
  t.real("LONGITUDE AT END OF SCENE (DEGREES)", "%.4f", p.sceneEndLongitude, false);
  t.integer("APPROXIMATE STARTING HDDT FOOTAGE", p.hddtFootage, true);
  t.text("TIME OF ACQUISITION: UTC YEAR", p.utcYear);
  t.integer("TIME OF ACQUISITION: UTC DAY", p.utcDay, false);
  t.real("TIME OF ACQUISITION: SECONDS OF DAY", "%.1f", p.utcSecondsOfDay, false);
  t.integer("RECORD WINDOW DURATION (MICROSECONDS)", p.recordWindowDuration, false);
  t.text("FREQUENCIES COLLECTED", p.frequenciesCollected);
  t.real("DIGITAL DELAY (MICROSECONDS)", "%.1f", p.digitalDelay, false);
  t.real("CHIRP DELAY (MICROSECONDS)", "%.1f", p.chirpDelay, true);
  t.integer("PROCESSOR DELAY (MICROSECONDS)", p.processorDelay, true);
  t.real("PRF AT START OF TRANSFER (HZ)", "%.1f", p.prfAtStart, true);
  t.real("SAMPLING RATE (MHZ)", "%.2f", p.samplingRate, true);
  t.real("CENTRE FREQUENCY AT VIDEO (MHZ)", "%.2f", p.centreFreqAtVideo, true);
  t.real("CHIRP BANDWIDTH (MHZ)", "%.2f", p.chirpBandwidth, true);
  t.text("TYPE OF CHIRP USED (ANALOG OR DIGITAL)", p.chirpType);
  t.real("PULSE LENGTH (MICROSECONDS)", "%.4f", p.pulseLength, true);
  t.real("PROCESSOR WAVELENGTH (METRES)", "%.5f", p.processorWavelength, true);
  t.real("BAROMETRIC ALTITUDE (METRES)", "%.1f", p.baroAltitude, true);
  t.real("RADAR ALTIMETER ALTITUDE (METRES)", "%.1f", p.radarAltimeterAltitude, true);
  t.real("HEIGHT AGL USED IN PROCESSOR (METRES)", "%.1f", p.heightAglUsed, true);
  t.real("ELEVATION OF INVESTIGATOR SITE (METRES)", "%f", p.siteElevation, true);
  t.real("AIRCRAFT TRACK ANGLE (DEGREES)", "%.1f", p.trackAngle, true);
  t.real("AIRCRAFT YAW ANGLE (DEGREES)", "%.1f", p.yawAngle, true);
  t.real("AIRCRAFT PITCH ANGLE (DEGREES)", "%.1f", p.pitchAngle, true);
  t.real("AIRCRAFT ROLL ANGLE (DEGREES)", "%.1f", p.rollAngle, true);
  t.real("PROCESSOR YAW ANGLE USED (DEGREES)", "%.1f", p.procYawAngle, true);
  t.real("PROCESSOR PITCH ANGLE USED (DEGREES)", "%.1f", p.procPitchAngle, true);
  t.real("PROCESSOR ROLL ANGLE USED (DEGREES)", "%.1f", p.procRollAngle, true);
  t.real("NOMINAL PRF RATIO (HZ/KNOT)", "%.3f", p.prfRatioHzPerKnot, true);
  t.real("NOMINAL PRF RATIO (1/METRES)", "%.3f", p.prfRatioPerMetre, true);
  t.real("PRF RATIO CORRECTION FACTOR USED", "%.4f", p.prfRatioCorrection, true);
  t.integer("RANGE FFT SIZE", p.rangeFftSize, true);
  t.integer("AZIMUTH FFT SIZE", p.azimuthFftSize, true);
  t.integer("FRAME SIZE (RANGE LINES)", p.frameSize, true);
  t.integer("NUMBER OF FRAMES PROCESSED", p.framesProcessed, true);
  t.real("RANGE ALIGNMENT DELAY USED, HH (MICROSEC)", "%.4f", p.rangeAlignDelayHH, true);
  t.real("RANGE ALIGNMENT DELAY USED, HV (MICROSEC)", "%.4f", p.rangeAlignDelayHV, true);
  t.real("RANGE ALIGNMENT DELAY USED, VH (MICROSEC)", "%.4f", p.rangeAlignDelayVH, true);
  t.real("RANGE ALIGNMENT DELAY USED, VV (MICROSEC)", "%.4f", p.rangeAlignDelayVV, true);
  t.real("NEAR SLANT RANGE (METERS)", "%.2f", p.nearSlantRange, true);
  t.real("FAR SLANT RANGE (METERS)", "%.2f", p.farSlantRange, true);
  t.real("NEAR LOOK ANGLE (DEGREES)", "%.1f", p.nearLookAngle, true);
  t.real("FAR LOOK ANGLE (DEGREES)", "%.1f", p.farLookAngle, true);
  t.real("NUMBER OF LOOKS PROCESSED IN AZIMUTH", "%.3f", p.azimuthLooks, true);
  t.real("NUMBER OF LOOKS PROCESSED IN RANGE", "%f", p.rangeLooks, true);
  t.text("RANGE WEIGHTING USED", p.rangeWeighting);
  t.real("RANGE WEIGHTING COEFFICIENT", "%.3f", p.rangeWeightingCoeff, true);
  t.text("AZIMUTH WEIGHTING USED", p.azimuthWeighting);
  t.real("AZIMUTH WEIGHTING COEFFICIENT", "%.3f", p.azimuthWeightingCoeff, true);
  t.real("PERCENT OF PRF BANDWIDTH USED", "%.1f", p.percentPrfBandwidth, true);
  t.integer("DESKEW FLAG (1=DESKEWED, 2=NOT DESKEWED)", p.deskewFlag, true);
  t.real("SLANT RANGE SAMPLE SPACING (METERS)", "%.3f", p.slantRangeSpacing, true);
  t.real("NOMINAL SLANT RANGE RESOLUTION (METERS)", "%.2f", p.slantRangeResolution, true);
  t.real("AZIMUTH SAMPLE SPACING (METERS)", "%.3f", p.azimuthSpacing, true);
  t.real("NOMINAL AZIMUTH RESOLUTION (METERS)", "%.2f", p.azimuthResolution, true);
  t.integer("NUMBER OF INTERPOLATION POINTS USED IN RMC", p.rmcInterpPoints, true);
  t.integer("AZIMUTH REFERENCE SIZE/LOOK, NEAR RANGE", p.azRefSizeNear, true);
  t.integer("AZIMUTH REFERENCE SIZE/LOOK, FAR RANGE", p.azRefSizeFar, true);
  t.real("IMAGE CENTRE LATITUDE (DEGREES)", "%.4f", p.imageCentreLatitude, true);
  t.real("IMAGE CENTRE LONGITUDE (DEGREES)", "%.4f", p.imageCentreLongitude, true);
  t.real("CALTONE VIDEO FREQUENCY (MHZ)", "%.4f", p.caltoneVideoFreq, true);
  t.real("CALTONE POWER MEASURED, DB, HH", "%.2f", p.caltonePowerHH, true);
  t.real("CALTONE POWER MEASURED, DB, HV", "%.2f", p.caltonePowerHV, true);
  t.real("CALTONE POWER MEASURED, DB, VH", "%.2f", p.caltonePowerVH, true);
  t.real("CALTONE POWER MEASURED, DB, VV", "%.2f", p.caltonePowerVV, true);
  t.real("CALIBRATION FACTOR APPLIED, DB, HH", "%.2f", p.calFactorHH, true);
  t.real("CALIBRATION FACTOR APPLIED, DB, HV", "%.2f", p.calFactorHV, true);
  t.real("CALIBRATION FACTOR APPLIED, DB, VH", "%.2f", p.calFactorVH, true);
  t.real("CALIBRATION FACTOR APPLIED, DB, VV", "%.2f", p.calFactorVV, true);
  t.real("MEASURED AND CORRECTED HV/VH POWER RATIO", "%.3f", p.hvVhPowerRatio, true);
  t.real("MEASURED AND CORRECTED HV/VH PHASE (DEG)", "%.1f", p.hvVhPhase, true);
  t.real("CALTONE PHASE MEASURED, DEG, HH", "%.1f", p.caltonePhaseHH, true);
  t.real("CALTONE PHASE MEASURED, DEG, HV", "%.1f", p.caltonePhaseHV, true);
  t.real("CALTONE PHASE MEASURED, DEG, VH", "%.1f", p.caltonePhaseVH, true);
  t.real("CALTONE PHASE MEASURED, DEG, VV", "%.1f", p.caltonePhaseVV, true);
  t.real("GENERAL SCALE FACTOR", "%.1f", p.generalScaleFactor, true);
  t.real("GPS ALTITUDE, M", "%.2f", p.gpsAltitude, true);
}

// The row for a data type code gives its header name and the two report lines.
struct AirsarSampleType {
  const char* name;
  const char* dataTypeLine;
  const char* dcOffsetLine;
};

// Codes 0 to 4 index the table; any other code gives nullptr. The caller reports that as an error,
// but only after the input file has been checked.
const AirsarSampleType* SampleTypeOf(int64_t dataType) {
  static const AirsarSampleType kTypes[5] = {
      {"UNCHAR", "Data type                       : unsigned char\n", "DC offset                       : 127\n"},
      {"UNINTEGER*2", "Data type                       : unsigned 2 byte int\n",
       "DC offset                       : 32767\n"},
      {"INTEGER*4", "Data type                       : 4 byte int\n", "DC offset                       : none\n"},
      {"FLOAT", "Data type                       : float\n", "DC offset                       : none\n"},
      {"DOUBLE", "Data type                       : double\n", "DC offset                       : none\n"},
  };
  return dataType >= 0 && dataType <= 4 ? &kTypes[dataType] : nullptr;
}

struct Detection {
  const char* imageTypeLine;
  const char* prefix;
};

// Only detection 0 (complex) doubles the samples per pixel. Unknown codes still produce a header
// text with the "UNKNOWN_" prefix.
Detection DetectionOf(int64_t detection) {
  switch (detection) {
    case 0: return {"Image type                      : complex\n", "COMPLEX_"};
    case 1: return {"Image type                      : magnitude\n", "MAG_"};
    case 2: return {"Image type                      : power\n", "POWER_"};
    case 3: return {"Image type                      : power in dB\n", "POWER_DB_"};
    default: return {"Image type                      : unknown!!\n", "UNKNOWN_"};
  }
}

// snprintf cuts off an overlong value and always terminates the field.
void setText(char (&field)[kAirsarTextBytes], const std::string& value) {
  std::snprintf(field, kAirsarTextBytes, "%s", value.c_str());
}

}  // namespace

// Returns 1 on success and 0 on failure, with every message going to report. It also overwrites
// dataType, recordLength, bytesPerSample and two offsets in the caller's headers, even when it
// later fails.
int WriteAIRSARFormat(FILE* report, const char* inFile, const char* outFile, int64_t dataType,
                      int64_t detection, int64_t width, int64_t height, AirsarOldHeader* oldHeader,
                      AirsarParamHeader* paramHeader) {
  std::fprintf(report, "\nWRITING IMAGE TO AIRSAR FORMAT...\n");
  std::fprintf(report, "Input / output files            : %s / %s\n", inFile, outFile);
  std::fprintf(report, "Image width / height            : %ld / %ld pixels\n", static_cast<long>(width),
               static_cast<long>(height));

  const Detection det = DetectionOf(detection);
  std::fputs(det.imageTypeLine, report);
  const sig::RunClock clock;
  // Decides whether ToBigEndian has to swap byte order or only copy.
  const bool hostBig = HostBigEndian() != 0;
  const bool complex = detection == 0;
  std::string dataTypeText = det.prefix;

  // For an unknown type, the data type text is just the detection prefix. The error itself comes
  // after the input file checks.
  const AirsarSampleType* type = SampleTypeOf(dataType);
  if (type) {
    dataTypeText += type->name;
    std::fputs(type->dataTypeLine, report);
    if (complex) std::fputs(type->dcOffsetLine, report);
  }
  setText(oldHeader->dataType, dataTypeText);
  setText(paramHeader->dataType, dataTypeText);

  const int sampleBytes = pictor::SampleBytes(dataType);
  // For example, complex data with 4-byte samples gives 8 bytes per pixel, so a width of 1000
  // gives lineBytes 8000.
  const int64_t bytesPerSample = (complex ? 2 : 1) * sampleBytes;
  // Sizes that cannot make a valid file: nothing is stored or written.
  const int64_t lineBytes = pictor::CheckedProduct(width, bytesPerSample);
  // A negative lineBytes means that CheckedProduct found the product out of range.
  if (lineBytes < 0 || width > kMaxWidth || height < 0) {
    std::fprintf(report, "ERROR - Image width / height out of range: %ld / %ld pixels!\n", static_cast<long>(width),
                 static_cast<long>(height));
    return 0;
  }
  // Each data record is at least 5000 bytes. A 1000-byte line is therefore padded with 4000
  // blanks, while an 8000-byte line fills its record. The parameter header is the second record
  // and the data starts at the third.
  const int64_t recordLength = std::max(lineBytes, kMinRecordLength);
  oldHeader->recordLength = recordLength;
  oldHeader->bytesPerSample = bytesPerSample;
  oldHeader->offsetFirstDataRecord = 2 * recordLength;
  oldHeader->offsetParameterHeader = recordLength;
  std::fprintf(report, "Bits per pixel                  : %ld\n", static_cast<long>(8 * bytesPerSample));
  std::fprintf(report, "Record length                   : %ld bytes\n", static_cast<long>(recordLength));

  // Both records are formatted before any file is touched, so that a value
  // too long for its field leaves no file of irregular records behind.
  HeaderText oldText, paramText;
  buildOldHeader(oldText, *oldHeader);
  buildParamHeader(paramText, *paramHeader);
  // The old header is checked first, and only its first overflowing field is reported.
  for (const HeaderText* t : {&oldText, &paramText}) {
    if (!t->ok()) {
      std::fprintf(report, "ERROR - AIRSAR header value \"%s\" does not fit field \"%s\" (%zu characters)!\n",
                   t->tooLongValue().c_str(), t->tooLongKeyword().c_str(),
                   kFieldChars - t->tooLongKeyword().size());
      return 0;
    }
  }
  // Slabs of records are read and written whole, past the streams' own small buffers.
  sig::File in(inFile, "rb", 0);
  if (!in.is_open() || sig::isDirectory(in)) {
    std::fprintf(report, "ERROR: input image file %s not found/opened\n", inFile);
    return 0;
  }
  // This is checked before the output is opened with "wb", so the input can never be truncated by
  // its own conversion.
  if (pictor::SameFile(inFile, outFile)) {
    std::fprintf(report, "ERROR: output image file %s is the input file\n", outFile);
    return 0;
  }
  if (!type) {
    std::fprintf(report, "ERROR - Unknown data type %ld!\n", static_cast<long>(dataType));
    return 0;
  }

  // Lines are converted a slab of whole records at a time; the blanks after
  // each line's data are laid down once.
  const int64_t samplesPerLine = (complex ? 2 : 1) * width;
  // An image of no lines needs no line buffer, however wide it is.
  const int64_t slabLines =
      height == 0 ? 0 : std::max<int64_t>(1, std::min<int64_t>(height, pictor::kSlabBytes / recordLength));
  // This is a per-line limit. A line larger than the allowed buffer is refused before any
  // allocation.
  if (lineBytes > pictor::kMaxBufferBytes) {
    std::fprintf(report, "ERROR - in AIRSAR file conversion array mem alloc!\n");
    return 0;
  }
  // Lines the input lacks become zeros, but never many times the input.
  try {
    // The FatalError message is copied into the report, and the function returns 0 instead of
    // letting the error propagate.
    pictor::CheckZeroFill(in, inFile, pictor::CheckedProduct(lineBytes, height), height);
  } catch (const sig::FatalError& e) {
    std::fputs(e.what(), report);
    return 0;
  }
  pictor::ByteBuffer inBuf, outBuf;
  if (!inBuf.allocate(slabLines * lineBytes) || !outBuf.allocate(slabLines * recordLength)) {
    std::fprintf(report, "ERROR - in AIRSAR file conversion array mem alloc!\n");
    return 0;
  }
  // The output is created only once the request is known to be sound.
  sig::File out(outFile, "wb", 0);
  if (!out.is_open()) {
    std::fprintf(report, "ERROR: output image file %s not opened\n", outFile);
    return 0;
  }
  // ToBigEndian later overwrites only the first lineBytes bytes of each record slot. The blanks
  // set here therefore stay as padding for every slab.
  std::memset(outBuf.data(), ' ', outBuf.size());
  // The 850 field characters of the old header and 4650 of the parameter
  // header, then blanks to the record length.

  auto writeFailed = [&]() {
    std::fprintf(report, "ERROR - writing AIRSAR file %s failed!\n", outFile);
    return 0;
  };
  // Writing the two header records first puts the data exactly at offsetFirstDataRecord, which is
  // 2 × recordLength.
  if (!oldText.writeRecord(out, recordLength) || !paramText.writeRecord(out, recordLength)) return writeFailed();

  // Rows the input does not have are counted by the reader and reported once all lines are
  // written.
  pictor::RowReader reader(in, lineBytes, sampleBytes);
  for (int64_t line = 0; line < height; line += slabLines) {
    // The last slab may be shorter. For example, height 450 with 200-line slabs gives 200, 200 and
    // 50 lines.
    const int64_t lines = std::min(slabLines, height - line);
    if (!reader.read(inBuf.data(), lines)) {
      std::fprintf(report, "ERROR - reading input image file %s failed!\n", inFile);
      return 0;
    }
    // Each line's samples go to the start of its own record slot, one recordLength apart.
    for (int64_t l = 0; l < lines; ++l)
      pictor::ToBigEndian(inBuf.data() + l * lineBytes, outBuf.data() + l * recordLength,
                          static_cast<size_t>(samplesPerLine), sampleBytes, hostBig);
    if (!sig::writeAll(out, outBuf.data(), static_cast<size_t>(lines * recordLength))) return writeFailed();
  }
  // The output is closed and checked before the short-row report, so a failed flush still returns
  // 0.
  if (!out.close()) return writeFailed();
  in.close();

  pictor::ReportShortRows(report, reader.shortRows(), height);
  clock.printDone(report, "AIRSAR FORMAT IMAGE written");
  return 1;
}
