// The AIRSAR format writer: record lengths and offsets, header field texts,
// data records, the values stored back into the caller's records, refusals.
#include <gtest/gtest.h>

#include <cstring>

#include "imagetools.h"
#include "runprog.h"
#include "testutil.h"

using pictortest::bigEndianAll;
using pictortest::contains;
using pictortest::Report;
using testsupport::bytesOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Gathers the writer's result, its report text, the output bytes if a file was made, and both
// header structs after the call. The writer stores record lengths, offsets and data types back
// into those structs.
struct Written {
  int result = -1;
  std::string report;
  std::string file;
  bool exists = false;
  AirsarOldHeader oldHeader;
  AirsarParamHeader paramHeader;
};

// snprintf keeps at most kAirsarTextBytes - 1 characters and always terminates. The memset tweak
// below bypasses this to fill a field with no terminator.
void setText(char (&field)[kAirsarTextBytes], const char* text) { std::snprintf(field, kAirsarTextBytes, "%s", text); }

// Header records as a processor run would fill them.
void fillHeaders(AirsarOldHeader& h, AirsarParamHeader& p) {
  // -999 entries exercise the rule that some fields print blank for -999 and others print it as a
  // value.
  h.numHeaderRecords = 2;
  h.samplesPerRecord = 1000;
  h.linesInImage = 2;
  setText(h.processorVersion, "2.1");
  setText(h.rangeProjection, "SLANT");
  h.rangePixelSpacing = 6.6621;
  h.azimuthPixelSpacing = 12.1;
  h.offsetUserHeader = -999;
  setText(h.lineFormat, "BIG ENDIAN");
  setText(p.headerName, "PARAMETER");
  setText(p.siteName, "ORONSAY");
  p.siteLatitude = -33.5;
  p.cdromId = -999;
  p.archivalFlag = -999;
  p.digitalDelay = -999.0;
  p.chirpDelay = -999.0;
  p.processorWavelength = 0.0566;
  p.gpsAltitude = 4500.25;
}

// Each call uses a fresh TempDir, with input "in" and output "out". The optional tweak edits the
// filled headers before writing.
Written writeAirsar(const std::string& input, int64_t type, int64_t detection, int64_t width, int64_t height,
                    void (*tweak)(AirsarOldHeader&, AirsarParamHeader&) = nullptr) {
  TempDir dir;
  writeFile(dir.file("in"), input);
  Written w;
  fillHeaders(w.oldHeader, w.paramHeader);
  if (tweak) tweak(w.oldHeader, w.paramHeader);
  Report report;
  w.result = WriteAIRSARFormat(report.fp(), dir.file("in").c_str(), dir.file("out").c_str(), type, detection, width,
                               height, &w.oldHeader, &w.paramHeader);
  w.report = report.text();
  // exists is recorded so refusals can be checked to create no output file.
  w.exists = std::filesystem::exists(dir.file("out"));
  if (w.exists) w.file = readFile(dir.file("out"));
  return w;
}

std::string blanks(size_t n) { return std::string(n, ' '); }

// The 50-character field that starts with keyword in a header record.
std::string field(const std::string& record, const std::string& keyword) {
  // Walks the record in 50-byte field slots from its start. A missing keyword returns text no
  // expected field can equal.
  for (size_t at = 0; at + 50 <= record.size(); at += 50)
    if (record.compare(at, keyword.size(), keyword) == 0) return record.substr(at, 50);
  return "(no field " + keyword + ")";
}

// Type 0, detection 1 is one byte per sample. A 1000-byte line is below the 5000-byte minimum
// record, so each record is 5000 bytes and data starts after two header records, at 10000.
TEST(PictorAirsar, DetectedBytesPadToTheMinimumRecord) {
  std::string image;
  // i % 251 gives a byte pattern that does not repeat on line boundaries.
  for (int i = 0; i < 2000; ++i) image += static_cast<char>(i % 251);
  const Written w = writeAirsar(image, 0, 1, 1000, 2);
  ASSERT_EQ(w.result, 1) << w.report;
  ASSERT_EQ(w.file.size(), 10000u + 2 * 5000u);
  EXPECT_EQ(w.oldHeader.recordLength, 5000);
  EXPECT_EQ(w.oldHeader.bytesPerSample, 1);
  EXPECT_EQ(w.oldHeader.offsetFirstDataRecord, 10000);
  EXPECT_EQ(w.oldHeader.offsetParameterHeader, 5000);
  EXPECT_STREQ(w.oldHeader.dataType, "MAG_UNCHAR");
  EXPECT_STREQ(w.paramHeader.dataType, "MAG_UNCHAR");
  for (int line = 0; line < 2; ++line) {
    const std::string record = w.file.substr(10000 + 5000 * line, 5000);
    EXPECT_EQ(record.substr(0, 1000), image.substr(1000 * line, 1000));
    EXPECT_EQ(record.substr(1000), blanks(4000));
  }
  // Old header: 17 fields, then blanks to the record length.
  const std::string oldRec = w.file.substr(0, 5000);
  // 17 fields of 50 bytes fill 850 bytes.
  EXPECT_EQ(oldRec.substr(850), blanks(4150));
  // Values are right-aligned to the end of their 50-byte field: 24 keyword characters, 22 blanks,
  // 4 digits.
  EXPECT_EQ(field(oldRec, "RECORD LENGTH IN BYTES ="), "RECORD LENGTH IN BYTES =" + blanks(22) + "5000");
  EXPECT_EQ(oldRec.substr(11 * 50, 50), "BYTE OFFSET OF USER HEADER =" + blanks(18) + "-999");  // never blanked
  EXPECT_EQ(oldRec.substr(12 * 50, 50), "BYTE OFFSET OF FIRST DATA RECORD =" + blanks(11) + "10000");
  EXPECT_EQ(oldRec.substr(13 * 50, 50), "BYTE OFFSET OF PARAMETER HEADER =" + blanks(13) + "5000");
  EXPECT_EQ(oldRec.substr(8 * 50, 50), "RANGE PIXEL SPACING (METRES) =" + blanks(14) + "6.6621");
  EXPECT_EQ(oldRec.substr(14 * 50, 50), "LINE FORMAT OF DATA =" + blanks(19) + "BIG ENDIAN");
  // Parameter header: 93 fields, then blanks.
  const std::string paramRec = w.file.substr(5000, 5000);
  EXPECT_EQ(paramRec.substr(0, 50), "NAME OF HEADER" + blanks(27) + "PARAMETER");
  // 93 fields end at 4650, so the field at 4600 is the last one, GPS altitude.
  EXPECT_EQ(paramRec.substr(4600, 50), "GPS ALTITUDE, M" + blanks(28) + "4500.25");
  EXPECT_EQ(paramRec.substr(4650), blanks(350));
  EXPECT_EQ(paramRec.substr(8 * 50, 50), "DATA TYPE" + blanks(31) + "MAG_UNCHAR");
  EXPECT_EQ(field(paramRec, "SITE NAME"), "SITE NAME" + blanks(34) + "ORONSAY");
  // Latitude prints with four decimals and the wavelength with five.
  EXPECT_EQ(field(paramRec, "LATITUDE OF SITE (DEGREES)"), "LATITUDE OF SITE (DEGREES)" + blanks(16) + "-33.5000");
  EXPECT_EQ(field(paramRec, "PROCESSOR WAVELENGTH (METRES)"), "PROCESSOR WAVELENGTH (METRES)" + blanks(14) + "0.05660");
  EXPECT_EQ(field(paramRec, "ELEVATION OF INVESTIGATOR SITE (METRES)"),
            "ELEVATION OF INVESTIGATOR SITE (METRES)" + blanks(3) + "0.000000");
}

// Blanking for -999 depends on the field. CDROM ID and chirp delay become all blanks, while
// archival flag and digital delay keep -999 as text.
TEST(PictorAirsar, MinusNineNineNineBlanksOnlyTheMarkedFields) {
  const Written w = writeAirsar(std::string(1000, 'a'), 0, 1, 1000, 1);
  ASSERT_EQ(w.result, 1);
  const std::string paramRec = w.file.substr(5000, 5000);
  EXPECT_EQ(field(paramRec, "CDROM ID"), "CDROM ID" + blanks(42));                                  // integer, marked
  EXPECT_EQ(field(paramRec, "CHIRP DELAY (MICROSECONDS)"), "CHIRP DELAY (MICROSECONDS)" + blanks(24));  // real, marked
  EXPECT_EQ(field(paramRec, "ARCHIVAL FLAG"), "ARCHIVAL FLAG" + blanks(33) + "-999");
  EXPECT_EQ(field(paramRec, "DIGITAL DELAY (MICROSECONDS)"), "DIGITAL DELAY (MICROSECONDS)" + blanks(16) + "-999.0");
}

// 2000 floats are 1000 complex samples of 8 bytes, so the line is 8000 bytes, above the 5000
// minimum. The record length becomes 8000, and both headers are blank-padded to it.
TEST(PictorAirsar, ComplexFloatFillsItsRecords) {
  std::vector<float> v(2000);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) - 0.5f;
  const Written w = writeAirsar(bytesOf(v), 3, 0, 1000, 1);
  ASSERT_EQ(w.result, 1) << w.report;
  EXPECT_EQ(w.oldHeader.recordLength, 8000);
  EXPECT_EQ(w.oldHeader.bytesPerSample, 8);
  ASSERT_EQ(w.file.size(), 3u * 8000u);
  EXPECT_EQ(w.file.substr(850, 7150), blanks(7150));
  EXPECT_EQ(w.file.substr(8000 + 4650, 3350), blanks(3350));
  // Data begins after the two 8000-byte headers, with each float most significant byte first.
  EXPECT_EQ(w.file.substr(16000), bigEndianAll(v));
  EXPECT_STREQ(w.oldHeader.dataType, "COMPLEX_FLOAT");
  EXPECT_TRUE(contains(w.report,
                       "Image type                      : complex\n"
                       "Data type                       : float\n"
                       "DC offset                       : none\n"
                       "Bits per pixel                  : 64\n"
                       "Record length                   : 8000 bytes\n"))
      << w.report;
}

// Type picks the sample format, from unsigned char through double. Detection 0 is complex,
// doubling the sample size. The record is the larger of 5000 and width × bytes, and a DC offset
// line appears only for complex data.
TEST(PictorAirsar, RecordsByTypeAndDetection) {
  struct Case {
    int64_t type, detection, width;
    const char* dataType;
    int64_t bytesPerSample, recordLength;
    std::string dcLine;  // "" when none is printed
  };
  const std::vector<Case> cases = {
      {0, 0, 10, "COMPLEX_UNCHAR", 2, 5000, "DC offset                       : 127\n"},
      {1, 0, 10, "COMPLEX_UNINTEGER*2", 4, 5000, "DC offset                       : 32767\n"},
      {2, 0, 10, "COMPLEX_INTEGER*4", 8, 5000, "DC offset                       : none\n"},
      {4, 0, 10, "COMPLEX_DOUBLE", 16, 5000, "DC offset                       : none\n"},
      {1, 1, 2500, "MAG_UNINTEGER*2", 2, 5000, ""},  // line bytes exactly 5000: no blanks after the data
      {2, 2, 10, "POWER_INTEGER*4", 4, 5000, ""},
      {4, 3, 1000, "POWER_DB_DOUBLE", 8, 8000, ""},
      {3, 7, 10, "UNKNOWN_FLOAT", 4, 5000, ""},  // unknown detection: detected layout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataType);
    const int64_t lineBytes = c.width * c.bytesPerSample;
    // Input is exactly one line of 0x11 bytes, so the data record is the line followed by blanks.
    const Written w = writeAirsar(std::string(static_cast<size_t>(lineBytes), '\x11'), c.type, c.detection, c.width, 1);
    ASSERT_EQ(w.result, 1) << w.report;
    EXPECT_STREQ(w.paramHeader.dataType, c.dataType);
    EXPECT_EQ(w.oldHeader.bytesPerSample, c.bytesPerSample);
    EXPECT_EQ(w.oldHeader.recordLength, c.recordLength);
    ASSERT_EQ(static_cast<int64_t>(w.file.size()), 3 * c.recordLength);
    EXPECT_EQ(w.file.substr(static_cast<size_t>(2 * c.recordLength)),
              std::string(static_cast<size_t>(lineBytes), '\x11') + blanks(static_cast<size_t>(c.recordLength - lineBytes)));
    EXPECT_EQ(contains(w.report, "DC offset"), !c.dcLine.empty());
    if (!c.dcLine.empty()) {
      EXPECT_TRUE(contains(w.report, c.dcLine));
    }
    const std::string oldRec = w.file.substr(0, 850);
    // Field 6 of the old header is "DATA TYPE =" (11 characters), then 39 - length blanks, then
    // the type, 50 bytes in all.
    EXPECT_EQ(oldRec.substr(6 * 50, 50), "DATA TYPE =" + blanks(39 - std::strlen(c.dataType)) + c.dataType);
  }
}

TEST(PictorAirsar, Field7ForPowerFloat) {
  // 10 samples of 4 bytes: POWER_FLOAT has 11 characters, so 28 blanks precede it at offset 300.
  const Written w = writeAirsar(std::string(40, '\0'), 3, 2, 10, 1);
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.file.substr(300, 50), "DATA TYPE =" + blanks(28) + "POWER_FLOAT");
}

TEST(PictorAirsar, SignedIntegersAreFourBytesMostSignificantFirst) {
  const std::vector<int32_t> v = {1, -2, 2147483647, -2147483647 - 1};
  // Each int32 is written big-endian: 1 becomes 00 00 00 01 and -2 becomes ff ff ff fe.
  const Written w = writeAirsar(bytesOf(v), 2, 1, 4, 1);
  ASSERT_EQ(w.result, 1);
  EXPECT_EQ(w.file.substr(10000, 16), std::string("\x00\x00\x00\x01\xff\xff\xff\xfe\x7f\xff\xff\xff\x80\x00\x00\x00", 16));
}

TEST(PictorAirsar, ReportOfAWrittenFile) {
  // The expected "0 secs" line holds because two 10-sample lines are written at once.
  const Written w = writeAirsar(std::string(20, '\0'), 0, 1, 10, 2);
  ASSERT_EQ(w.result, 1);
  EXPECT_TRUE(w.report.starts_with("\nWRITING IMAGE TO AIRSAR FORMAT...\nInput / output files            : "));
  EXPECT_TRUE(w.report.ends_with(
      "Image width / height            : 10 / 2 pixels\n"
      "Image type                      : magnitude\n"
      "Data type                       : unsigned char\n"
      "Bits per pixel                  : 8\n"
      "Record length                   : 5000 bytes\n"
      "AIRSAR FORMAT IMAGE written - in 0 secs (0.00 min)\n"))
      << w.report;
}

TEST(PictorAirsar, ManyLinesEachInItsOwnRecord) {
  // More lines than one slab of records holds.
  const int64_t width = 600, height = 70;  // unsigned short: 1200 data bytes in each 5000-byte record
  std::vector<uint16_t> v(static_cast<size_t>(width * height));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint16_t>(i * 7);
  const Written w = writeAirsar(bytesOf(v), 1, 1, width, height);
  ASSERT_EQ(w.result, 1) << w.report;
  ASSERT_EQ(w.file.size(), 10000u + 70u * 5000u);
  for (int64_t line = 0; line < height; ++line) {
    const std::vector<uint16_t> part(v.begin() + line * width, v.begin() + (line + 1) * width);
    ASSERT_EQ(w.file.substr(static_cast<size_t>(10000 + 5000 * line), 5000), bigEndianAll(part) + blanks(3800))
        << "line " << line;
  }
}

TEST(PictorAirsar, HeightZeroWritesBothHeadersOnly) {
  // With height 0, only the two 5000-byte header records are written, and the call still succeeds.
  const Written w = writeAirsar("", 3, 1, 100, 0);
  EXPECT_EQ(w.result, 1);
  EXPECT_EQ(w.file.size(), 10000u);
}

TEST(PictorAirsar, ShortInputLinesAreZeros) {
  // Each line is two unsigned shorts, 4 bytes, and the 6 input bytes cover a line and a half.
  const Written w = writeAirsar("abcdef", 1, 1, 2, 3);
  EXPECT_EQ(w.result, 1);
  ASSERT_EQ(w.file.size(), 25000u);
  // Each 16-bit sample has its byte pair reversed: "ab" becomes "ba", so "abcd" becomes "badc".
  EXPECT_EQ(w.file.substr(10000, 4), "badc");
  EXPECT_EQ(w.file.substr(15000, 4), std::string("fe\0\0", 4));
  EXPECT_EQ(w.file.substr(20000, 4), std::string(4, '\0'));
  EXPECT_EQ(w.file.substr(20004), blanks(4996));
  EXPECT_TRUE(contains(w.report, "WARNING - Input file too short: 2 of 3 rows completed with zeros!\n")) << w.report;
}

TEST(PictorAirsar, UnknownDataTypeStoresTheRecordValuesAndCreatesNoFile) {
  // Type 9 is unknown. The record values are still computed and stored, with 0 bytes per sample
  // and only the "MAG_" prefix, but the call returns 0 before making a file.
  const Written w = writeAirsar(std::string(100, 'x'), 9, 1, 10, 1);
  EXPECT_EQ(w.result, 0);
  EXPECT_TRUE(contains(w.report,
                       "Image type                      : magnitude\n"
                       "Bits per pixel                  : 0\n"
                       "Record length                   : 5000 bytes\n"
                       "ERROR - Unknown data type 9!\n"))
      << w.report;
  EXPECT_EQ(w.oldHeader.recordLength, 5000);
  EXPECT_EQ(w.oldHeader.bytesPerSample, 0);
  EXPECT_EQ(w.oldHeader.offsetFirstDataRecord, 10000);
  EXPECT_EQ(w.oldHeader.offsetParameterHeader, 5000);
  EXPECT_STREQ(w.oldHeader.dataType, "MAG_");
  EXPECT_FALSE(w.exists);  // refused before the output is created
}

TEST(PictorAirsar, ValuesLongerThanTheirFieldAreRefusedBeforeWriting) {
  using Tweak = void (*)(AirsarOldHeader&, AirsarParamHeader&);
  // A 40-character title exceeds its 39-character field, a spacing of 1e30 prints too wide, and a
  // line format with no terminator overruns its field. Each is refused before the output exists.
  const std::vector<std::pair<Tweak, std::string>> tweaks = {
      {[](AirsarOldHeader&, AirsarParamHeader& p) { setText(p.imageTitle, std::string(40, 'T').c_str()); },
       "does not fit field \"IMAGE TITLE\" (39 characters)!\n"},
      {[](AirsarOldHeader& h, AirsarParamHeader&) { h.rangePixelSpacing = 1e30; }, "RANGE PIXEL SPACING (METRES) ="},
      {[](AirsarOldHeader& h, AirsarParamHeader&) { std::memset(h.lineFormat, 'L', kAirsarTextBytes); },
       "LINE FORMAT OF DATA ="},
  };
  for (const auto& [tweak, message] : tweaks) {
    SCOPED_TRACE(message);
    const Written w = writeAirsar(std::string(100, 'x'), 0, 1, 10, 1, tweak);
    EXPECT_EQ(w.result, 0);
    EXPECT_FALSE(w.exists);
    EXPECT_TRUE(contains(w.report, "ERROR - AIRSAR header value ")) << w.report;
    EXPECT_TRUE(contains(w.report, message)) << w.report;
  }
  // A value that fills its field exactly is taken.
  const Written full = writeAirsar(std::string(10, 'x'), 0, 1, 10, 1, [](AirsarOldHeader&, AirsarParamHeader& p) {
    setText(p.imageTitle, std::string(39, 'T').c_str());
  });
  EXPECT_EQ(full.result, 1) << full.report;
}

TEST(PictorAirsar, FileErrors) {
  TempDir dir;
  writeFile(dir.file("in"), std::string(100, 'x'));
  const std::string in = dir.file("in");
  AirsarOldHeader h;
  AirsarParamHeader p;
  struct Case {
    std::string input, output, message;
  };
  // Cases: missing input, missing output directory, failed write to /dev/full, and output naming
  // the input.
  const std::vector<Case> cases = {
      {"/no/such/file", dir.file("o"), "ERROR: input image file /no/such/file not found/opened\n"},
      {in, "/no/such/dir/o", "ERROR: output image file /no/such/dir/o not opened\n"},
      {in, "/dev/full", "ERROR - writing AIRSAR file /dev/full failed!\n"},
      {in, in, "ERROR: output image file " + in + " is the input file\n"},
  };
  for (const Case& c : cases) {
    Report report;
    EXPECT_EQ(WriteAIRSARFormat(report.fp(), c.input.c_str(), c.output.c_str(), 0, 1, 10, 10, &h, &p), 0);
    EXPECT_TRUE(report.text().ends_with(c.message)) << report.text();
  }
  // The input stays as written, including the case where the output named it.
  EXPECT_EQ(readFile(in), std::string(100, 'x'));

  Report sizes;
  // A negative width is refused with both sizes reported.
  EXPECT_EQ(WriteAIRSARFormat(sizes.fp(), in.c_str(), dir.file("o2").c_str(), 0, 1, -10, 10, &h, &p), 0);
  EXPECT_TRUE(sizes.text().ends_with("ERROR - Image width / height out of range: -10 / 10 pixels!\n"));
  Report wide;
  // A width of 2^40 is out of range even though the height is 1.
  EXPECT_EQ(WriteAIRSARFormat(wide.fp(), in.c_str(), dir.file("o4").c_str(), 0, 1, int64_t(1) << 40, 1, &h, &p), 0);
  EXPECT_TRUE(wide.text().ends_with("ERROR - Image width / height out of range: 1099511627776 / 1 pixels!\n"));
  Report huge;
  // Type 4, detection 0 is complex double at 16 bytes per sample. A line of 2147483647 samples,
  // about 34 GB, ends in the allocation error.
  EXPECT_EQ(WriteAIRSARFormat(huge.fp(), in.c_str(), dir.file("o3").c_str(), 4, 0, 2147483647, 1, &h, &p), 0);
  EXPECT_TRUE(huge.text().ends_with("ERROR - in AIRSAR file conversion array mem alloc!\n")) << huge.text();
  // 100 bytes cannot stand for 2^31-1 lines: the zeros are refused, no file is made.
  Report endless;
  // 256 bytes per line × 2147483647 rows is 549755813632 bytes. Less the 100 input bytes, that
  // leaves 549755813532 zeros, more than 16 times the input, so the call refuses before creating
  // o5.
  EXPECT_EQ(WriteAIRSARFormat(endless.fp(), in.c_str(), dir.file("o5").c_str(), 0, 1, 256, 2147483647, &h, &p), 0);
  EXPECT_TRUE(endless.text().ends_with("ERROR - input image file " + in +
                                       " holds 100 bytes: 549755813532 bytes of zeros would complete 2147483647 rows "
                                       "(more than 16 times the input)!\n"))
      << endless.text();
  EXPECT_FALSE(std::filesystem::exists(dir.file("o5")));
}

}  // namespace
