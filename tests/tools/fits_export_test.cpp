// tarvo2fits as a command: FITS keywords and data of converted files,
// fitsverify on both sizes, the time zone from the configuration file, the
// PNG preview, malformed inputs, several inputs and --outdir.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/fits_convert.h"
#include "tools/fits_support.h"

namespace {

using ::testing::HasSubstr;

using fits_test::ConfigWithTimeZone;
using fits_test::FitsImage;
using fits_test::HeaderFields;
using fits_test::MakeImageFile;
using fits_test::PutF32;
using fits_test::PutI32;
using fits_test::ReadFits;
using fits_test::RunTool;

// Each case converts one generated file and compares the header values as text, so the number
// formatting is under test too: an exposure must read "1." and not "1.0". The absent list matters
// as much as the values, since a keyword that the file's record does not support must be left out.
TEST(FitsExport, KeywordsFromTheHeader) {
  struct Case {
    const char* name;
    HeaderFields fields;
    std::vector<std::string> args;
    std::vector<std::pair<const char*, const char*>> values;  // key, expected value
    std::vector<const char*> absent;
  };
  HeaderFields single;
  // The literal is split before the C because a hex escape takes as many hex digits as follow it:
  // "\xF8C" would be read as one oversized escape, not as the degree sign and a letter.
  single.lines[2] =
      "\x84\x94\x81 \xE1 -5\xF8"
      "C";  // CP437 "äöü ß -5°C"
  single.lines[3] = "Messier 42";
  HeaderFields series;
  series.n = 712;
  // The sum, 17, is expected back unchanged as TRVFLAGS; here it also yields DARKCORR but no
  // FLATCORR.
  series.flags = 1 + 16;
  series.number = 3;
  series.total = 12;
  // The date is packed with the day in the low 5 bits, the month in the next 4 and the year above
  // them. This one is 1023173, which must come out as 1998-06-05.
  series.date = (1998 * 16 + 6) * 32 + 5;
  // Seconds since local midnight: 21 * 3600 + 30 * 60 + 15 = 77415. With --tz 2 the expected
  // DATE-OBS is two hours earlier, 19:30:15.
  series.time = 77415;  // 21:30:15
  series.exptime = 59.9f;
  series.temp = 11.5f;
  // Positive longitudes count westwards in arcseconds, so 36000 / 3600 = 10 turns into SITELONG
  // -10: the sign flips on the way to the keyword.
  series.lon = 36000;  // 10 degrees west
  // Latitude keeps its sign: -120600 / 3600 = -33.5 degrees.
  series.lat = -120600;
  // At this size a float steps by a quarter of a day, so .5 is the nearest value to 21:30:15 local
  // time (.396). That coarse local value is expected as JD-LOCAL, and JD must stay absent.
  series.jd = 2450970.5f;
  series.lst = 3600;
  // MJD-OBS follows from the UTC time: 11:00 is 11/24 of a day, hence 51544.45833333. XPIXSZ and
  // YPIXSZ are the unbinned pixel times the binning, 10 * 2 = 20. The height given to --pixsize is
  // that of a row already binned by two: 16.6 gives PIXSIZE2 8.3 and YPIXSZ 16.6, while the width
  // 8.6 is unbinned and gives XPIXSZ 17.2.
  const Case cases[] = {
      {"single save, time zone 1",
       single,
       {"--tz", "1"},
       {{"SIMPLE", "T"},
        {"BITPIX", "16"},
        {"NAXIS", "2"},
        {"NAXIS1", "320"},
        {"NAXIS2", "290"},
        {"BZERO", "32768"},
        {"BSCALE", "1"},
        {"DATE-OBS", "2000-01-01T11:00:00"},
        {"TIMESYS", "UTC"},
        {"MJD-OBS", "51544.45833333"},
        {"EXPTIME", "1."},
        {"CCD-TEMP", "-25."},
        {"XBINNING", "2"},
        {"YBINNING", "2"},
        {"PIXSIZE1", "1.000000E+01"},
        {"PIXSIZE2", "1.000000E+01"},
        {"XPIXSZ", "2.000000E+01"},
        {"YPIXSZ", "2.000000E+01"},
        {"SITELAT", "53.6"},
        {"SITELONG", "10."},
        {"JD-LOCAL", "2451545.00"},
        {"LST", "18:21:41"},
        {"IMAGETYP", "Light Frame"},
        {"TRVFLAGS", "65"},
        {"ROWORDER", "TOP-DOWN"},
        {"INSTRUME", "Tarvo16(SC)"},
        {"SWCREATE", "Tarvo16 camera program"},
        {"SWMODIFY", "tarvo2fits"}},
       // A single save records the settings at saving, not what was done to
       // the picture.
       {"IMAGENUM", "IMAGETOT", "JD", "DARKCORR", "FLATCORR", "EGAIN", "GAIN", "SATURATE"}},
      {"series picture, unbinned, dark on, zone 2, west",
       series,
       {"--tz", "2", "--imagetyp", "flags"},
       {{"NAXIS1", "712"},
        {"DATE-OBS", "1998-06-05T19:30:15"},
        {"EXPTIME", "59.9"},
        {"CCD-TEMP", "11.5"},
        {"XBINNING", "1"},
        {"YBINNING", "2"},
        {"PIXSIZE1", "1.000000E+01"},
        {"PIXSIZE2", "1.000000E+01"},
        {"XPIXSZ", "1.000000E+01"},
        {"YPIXSZ", "2.000000E+01"},
        {"SITELAT", "-33.5"},
        {"SITELONG", "-10."},
        {"JD-LOCAL", "2450970.50"},
        {"LST", "01:00:00"},
        // A series picture is exposed, corrected and saved in one step.
        {"IMAGETYP", "Light Frame"},
        {"TRVFLAGS", "17"},
        {"DARKCORR", "T"},
        {"IMAGENUM", "3"},
        {"IMAGETOT", "12"}},
       {"JD", "FLATCORR"}},
      {"explicit flat field type",
       single,
       {"--tz=0", "--imagetyp=flat"},
       {{"DATE-OBS", "2000-01-01T12:00:00"}, {"IMAGETYP", "Flat Frame"}},
       {}},
      {"explicit bias type, the chip's own pixel",
       single,
       {"--imagetyp", "bias", "--pixsize", "8.6,16.6"},
       {{"IMAGETYP", "Bias Frame"},
        {"PIXSIZE1", "8.600000E+00"},
        {"PIXSIZE2", "8.300000E+00"},
        {"XPIXSZ", "1.720000E+01"},
        {"YPIXSZ", "1.660000E+01"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that a PIC.fits from the case before can never be the one
    // read back.
    WorkDir dir(false);
    WriteFileBytes(dir.File("PIC.AST"), MakeImageFile(c.fields));
    std::vector<std::string> args = c.args;
    args.push_back("PIC.AST");
    RunResult r = RunTool(args, dir.path());
    // ASSERT leaves the whole test, not just this case: without a converted file the checks below
    // would only add noise.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    FitsImage fits = ReadFits(dir.File("PIC.fits"));
    ASSERT_TRUE(fits.ok) << fits.error;
    for (const auto& [key, value] : c.values) EXPECT_EQ(fits.Value(key), value) << key;
    for (const char* key : c.absent) EXPECT_FALSE(fits.Has(key)) << key;
    // Comparing the whole vector also catches an extra HISTORY line. The name is the input as
    // given on the command line.
    EXPECT_EQ(fits.history, std::vector<std::string>{"Converted from PIC.AST"});
  }
  // The four comment lines in order, folded, trailing blanks dropped.
  WorkDir dir(false);
  WriteFileBytes(dir.File("PIC.AST"), MakeImageFile(single));
  // Run without --tz and without a configuration file, so the first comment has to name the
  // program's default as the source of the zone.
  ASSERT_EQ(RunTool({"PIC.AST"}, dir.path()).exitCode, 0);
  FitsImage fits = ReadFits(dir.File("PIC.fits"));
  // The time zone used comes first, after the time keywords.
  EXPECT_EQ(fits.comments,
            (std::vector<std::string>{
                "Local clock = UTC +1 h (time zone from the program's default)",
                "Aufnahme mit der Tarvo16(SC)-Kamera von Qen", "Verwendete Software: TrSVGA16.EXE",
                "aeoeue ss -5degC", "Messier 42"}));
}

// Checks the samples twice: through the FITS reader, and then in the raw bytes, so that a mistake
// in byte order or offset which reader and writer might share still shows.
TEST(FitsExport, DataAreTheRawSamplesOfBothSizes) {
  for (int n : {320, 712}) {
    SCOPED_TRACE(testing::Message() << n << " samples a row");
    WorkDir dir(false);
    HeaderFields fields;
    fields.n = n;
    WriteFileBytes(dir.File("A"), MakeImageFile(fields));
    RunResult r = RunTool({"A"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    FitsImage fits = ReadFits(dir.File("A.fits"));
    ASSERT_TRUE(fits.ok);
    ASSERT_EQ(fits.width, n);
    ASSERT_EQ(fits.height, 290);
    // Rows and columns count from 1 in Pattern but from 0 in the samples, hence the two
    // subtractions.
    for (int row = 1; row <= 290; ++row)
      for (int c = 1; c <= n; ++c)
        ASSERT_EQ(fits.samples[size_t(row - 1) * n + (c - 1)], fits_test::Pattern(row, c))
            << "row " << row << " column " << c;
    // On disk: big-endian sample - 32768 right after the header blocks.
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("A.fits"));
    // FITS files consist of whole 2880-byte blocks, header and data each padded to a block
    // boundary.
    ASSERT_EQ(bytes.size() % 2880, 0u);
    // The data is the last unit of the file, so its start is found by going back from the end by
    // its padded length. For 320 samples a row, 320 * 290 * 2 = 185600 bytes round up to 65
    // blocks, 187200 bytes.
    const size_t data = bytes.size() - (size_t(n) * 290 * 2 + 2879) / 2880 * 2880;
    // The cast to int16_t restores the sign: a sample of 5 is stored as 5 - 32768 = -32763, bytes
    // 80 05, and adding 32768 gives 5 again.
    const int16_t first = int16_t(bytes[data] << 8 | bytes[data + 1]);
    EXPECT_EQ(first + 32768, fits_test::Pattern(1, 1));
  }
}

TEST(FitsExport, FitsverifyFindsNoErrorsOrWarnings) {
  for (int n : {320, 712}) {
    SCOPED_TRACE(testing::Message() << n << " samples a row");
    WorkDir dir(false);
    HeaderFields fields;
    fields.n = n;
    fields.total = 2;
    // FITS header text may hold only printable ASCII, so these CP437 letters and line-drawing
    // characters must be folded before fitsverify can accept the file.
    fields.lines[3] = "\x8E\x99\x9A \xB3\xC4";
    WriteFileBytes(dir.File("S1.AST"), MakeImageFile(fields));
    ASSERT_EQ(RunTool({"--png", "S1.AST"}, dir.path()).exitCode, 0);
    RunResult v = RunCommand(FITSVERIFY_EXE, {"S1.fits"}, dir.path());
    EXPECT_EQ(v.exitCode, 0) << v.out;
    // The summary line is checked as well as the exit code, so that a mere warning fails the test
    // too.
    EXPECT_THAT(v.out, HasSubstr("0 warning(s) and 0 error(s)"));
  }
}

// The picture's clock reads 12:00 and the zone is subtracted from it: zone 2 gives 10:00, and zone
// -3.5 gives 15:30. A configuration cut to 400 bytes must act as if it were absent, which shows as
// the default zone's 11:00.
TEST(FitsExport, TimeZoneFromTheConfigurationFile) {
  struct Case {
    const char* name;
    const char* config;  // file name, or nullptr for none
    double zone;         // its time zone
    size_t size;         // its length
    std::vector<std::string> args;
    const char* dateObs;
  } cases[] = {
      {"no configuration: 1", nullptr, 0, 0, {}, "2000-01-01T11:00:00"},
      {"TRSVGA16.CFG zone 2", "TRSVGA16.CFG", 2, 607, {}, "2000-01-01T10:00:00"},
      {"TROAK16.CFG zone 0", "TROAK16.CFG", 0, 607, {}, "2000-01-01T12:00:00"},
      {"TARVO16.CFG zone -3.5", "TARVO16.CFG", -3.5, 607, {}, "2000-01-01T15:30:00"},
      {"short file is ignored", "TRSVGA16.CFG", 2, 400, {}, "2000-01-01T11:00:00"},
      {"--tz overrides", "TRSVGA16.CFG", 2, 607, {"--tz", "0"}, "2000-01-01T12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir(false);
    if (c.config) {
      std::vector<uint8_t> record = ConfigWithTimeZone(c.zone);
      // Cuts the record to the case's length. It can only shorten, so size must not exceed what
      // ConfigWithTimeZone returns.
      record.erase(record.begin() + long(c.size), record.end());
      WriteFileBytes(dir.File(c.config), record);
    }
    WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
    std::vector<std::string> args = c.args;
    args.push_back("P.AST");
    RunResult r = RunTool(args, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFits(dir.File("P.fits")).Value("DATE-OBS"), c.dateObs);
  }
  // A configured zone beyond a day is refused rather than used.
  WorkDir dir(false);
  WriteFileBytes(dir.File("TRSVGA16.CFG"), ConfigWithTimeZone(100));
  WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
  RunResult r = RunTool({"P.AST"}, dir.path());
  // Exit code 2 marks a bad setup, as for usage errors; a bad input file gives 1.
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.err, HasSubstr("TRSVGA16.CFG: time zone 100 hours is out of range"));
  EXPECT_FALSE(FileExists(dir.File("P.fits")));
}

TEST(FitsExport, MalformedInputsGiveAMessageAndNoOutput) {
  const std::vector<uint8_t> good = MakeImageFile(HeaderFields{});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  // The sizes sit on the format's edges. The header takes 512 bytes, so 511 is one short. A row of
  // 320 samples takes 1280 bytes in the file, so dropping 640 from 371712 leaves 289.5 rows,
  // reported as 289 whole ones. The largest file is 512 + 290 * 712 * 4 = 826432 bytes, and 826433
  // is one more; being all zeros, it also shows that the size is reported ahead of the sample
  // count.
  std::vector<Case> cases = {
      {"0 bytes", {}, "BAD.AST: 0 bytes: too short for an image file"},
      {"511 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 511),
       "BAD.AST: 511 bytes: too short"},
      {"N = 100", good, "BAD.AST: not an image file: 100 samples per row"},
      {"N = -1", good, "BAD.AST: not an image file: -1 samples per row"},
      {"truncated row block", std::vector<uint8_t>(good.begin(), good.end() - 640),
       "BAD.AST: 371072 bytes: rows truncated after 289 whole rows"},
      {"larger than any image file", std::vector<uint8_t>(826433, 0),
       "BAD.AST: 826433 bytes: larger than any image file"},
  };
  // These two cases are patched by position, so a row inserted above them in the table means
  // changing the indices. The sample count is the 32-bit integer at offset 0.
  PutI32(cases[2].bytes, 0, 100);
  PutI32(cases[3].bytes, 0, -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir(false);
    WriteFileBytes(dir.File("BAD.AST"), c.bytes);
    RunResult r = RunTool({"--png", "BAD.AST"}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // The exact listing rules out a partial FITS file, a PNG and a leftover temporary file alike.
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"BAD.AST"});
  }
  // Not a file at all.
  WorkDir dir(false);
  std::filesystem::create_directory(dir.File("DIR.AST"));
  // Both messages are expected from one run: a failing input does not keep the next one from being
  // tried.
  RunResult r = RunTool({"MISSING.AST", "DIR.AST"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("MISSING.AST: No such file or directory"));
  EXPECT_THAT(r.err, HasSubstr("DIR.AST: not a regular file"));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"DIR.AST"});
}

TEST(FitsExport, ManyInputsOutdirAndCollisions) {
  WorkDir dir(false);
  std::filesystem::create_directory(dir.File("out"));
  // The pictures differ by i, so each output can be traced to its input by content and not only by
  // name.
  for (int i = 1; i <= 3; ++i) {
    HeaderFields fields;
    fields.number = i;
    fields.total = 3;
    WriteFileBytes(
        dir.File("SM" + std::to_string(i) + ".AST"),
        MakeImageFile(fields, [i](int r, int c) { return uint16_t((r + c + i) % 4096); }));
  }
  // Shares its stem with SM2.AST, so both would become out/SM2.fits. The later one must be
  // refused, not overwrite the first.
  WriteFileBytes(dir.File("SM2.DRK"), MakeImageFile(HeaderFields{}));
  WriteFileBytes(dir.File("BAD.AST"), std::vector<uint8_t>(100, 0));
  RunResult r = RunTool({"--outdir", "out", "SM1.AST", "BAD.AST", "SM2.AST", "SM3.AST", "SM2.DRK"},
                        dir.path());
  // One failed input makes the exit code 1 although the other pictures are converted.
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("BAD.AST: 100 bytes: too short"));
  EXPECT_THAT(r.err, HasSubstr("SM2.DRK: out/SM2.fits is already written from an earlier input"));
  EXPECT_EQ(ListDir(dir.File("out")),
            (std::vector<std::string>{"SM1.fits", "SM2.fits", "SM3.fits"}));
  EXPECT_EQ(r.out, "SM1.AST -> out/SM1.fits\nSM2.AST -> out/SM2.fits\nSM3.AST -> out/SM3.fits\n");
  // SM1.fits exists from the run before and is replaced without complaint: the collision check
  // covers only the inputs of a single run.
  RunResult quiet = RunTool({"--quiet", "--outdir", "out", "SM1.AST"}, dir.path());
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(testing::Message() << "SM" << i);
    FitsImage fits = ReadFits(dir.File("out/SM" + std::to_string(i) + ".fits"));
    ASSERT_TRUE(fits.ok);
    EXPECT_EQ(fits.Value("IMAGENUM"), std::to_string(i));
    EXPECT_EQ(fits.Value("IMAGETOT"), "3");
    // Row and column start at 1, so the first sample is 1 + 1 + i: 3, 4 and 5 for the three files.
    // For SM2 this also proves that SM2.DRK did not get through.
    EXPECT_EQ(fits.samples[0], (2 + i) % 4096);
  }
  // A missing output directory is a usage error before anything is read.
  RunResult missing = RunTool({"--outdir", "nowhere", "SM1.AST"}, dir.path());
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_THAT(missing.err, HasSubstr("output directory nowhere does not exist"));
  // So is a file in its place, and the message says what it is.
  RunResult file = RunTool({"--outdir", "SM2.DRK", "SM1.AST"}, dir.path());
  EXPECT_EQ(file.exitCode, 2);
  EXPECT_EQ(file.err, "tarvo2fits: output directory SM2.DRK is not a directory\n") << file.err;
  EXPECT_EQ(file.out, "");
  // An input that already ends in .fits would be replaced by its output.
  WriteFileBytes(dir.File("X.fits"), MakeImageFile(HeaderFields{}));
  RunResult self = RunTool({"X.fits"}, dir.path());
  EXPECT_EQ(self.exitCode, 1);
  EXPECT_THAT(self.err, HasSubstr("would replace the input file itself"));
  EXPECT_EQ(ReadFileBytes(dir.File("X.fits")), MakeImageFile(HeaderFields{}));
}

TEST(FitsExport, AFailedWriteLeavesNoFile) {
  WorkDir dir(false);
  WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
  // A directory where the output should go: the rename fails, and the
  // temporary file is removed again.
  std::filesystem::create_directory(dir.File("P.fits"));
  RunResult r = RunTool({"P.AST"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, HasSubstr("P.AST: cannot write ./P.fits"));
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"P.AST", "P.fits"}));
  // The directory must still be empty here for another reason too: std::filesystem::remove below
  // deletes a directory only when it is empty.
  EXPECT_TRUE(ListDir(dir.File("P.fits")).empty());
  // An existing output file is replaced whole.
  std::filesystem::remove(dir.File("P.fits"));
  WriteFileText(dir.File("P.fits"), "old");
  ASSERT_EQ(RunTool({"P.AST"}, dir.path()).exitCode, 0);
  EXPECT_TRUE(ReadFits(dir.File("P.fits")).ok);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"P.AST", "P.fits"}));
}

// P.AST is a good picture, so a failure can only come from the options. An option given as
// --name=value is reported in the spaced form, as the 10,101 case shows.
TEST(FitsExport, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no image file given"},
      {{"--tz"}, "--tz needs a value"},
      {{"--tz", "abc", "P.AST"}, "--tz abc: hours between -24 and 24"},
      {{"--tz", "25", "P.AST"}, "--tz 25: hours between -24 and 24"},
      {{"--bogus", "P.AST"}, "unknown option --bogus"},
      {{"--imagetyp", "zero", "P.AST"}, "--imagetyp zero: light, dark, flat, bias or flags"},
      {{"--pixsize", "10", "P.AST"}, "--pixsize 10: WIDTH,HEIGHT in micrometres"},
      {{"--pixsize", "0.5,20", "P.AST"}, "--pixsize 0.5,20: WIDTH,HEIGHT"},
      {{"--pixsize", "10,x", "P.AST"}, "--pixsize 10,x: WIDTH,HEIGHT"},
      {{"--pixsize=10,101", "P.AST"}, "--pixsize 10,101: WIDTH,HEIGHT"},
      {{"--stretch", "log", "--png", "P.AST"}, "--stretch log"},
      {{"--stretch", "minmax", "P.AST"}, "--stretch and --palette need --png"},
      {{"--png", "--palette", "NONE.PAL", "P.AST"}, "palette NONE.PAL: No such file"},
      {{"--png", "--palette", "SHORT.PAL", "P.AST"}, "palette SHORT.PAL: 1030 bytes"},
  };
  WorkDir dir(false);
  WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
  // One byte short of a palette file, which is 7 + 256 * 4 = 1031 bytes long.
  WriteFileBytes(dir.File("SHORT.PAL"), std::vector<uint8_t>(1030, 0));
  for (const Case& c : cases) {
    RunResult r = RunTool(c.args, dir.path());
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_THAT(r.err, HasSubstr(c.message));
  }
  // One listing after the loop is enough, as all cases share the directory: an output from any of
  // them would still be there.
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"P.AST", "SHORT.PAL"}));
  RunResult help = RunTool({"--help"}, dir.path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_THAT(help.out, HasSubstr("usage: tarvo2fits"));
}

TEST(FitsExport, PngPreviewThroughTheLut) {
  uint8_t standard[256][3], grey[256][3], custom[256][3];
  StandardPreviewPalette(standard);
  GreyPreviewPalette(grey);
  std::vector<uint8_t> palFile(1031, 0);
  // Palette entries start at byte 7 and take four bytes each, of which three are colour components
  // from 0 to 63. The offset of 20 per component makes red, green and blue differ, so swapped
  // channels are noticed.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) palFile[7 + 4 * i + c] = uint8_t((i + 20 * c) % 64);
  std::string error;
  {
    WorkDir tmp(false);
    WriteFileBytes(tmp.File("C.PAL"), palFile);
    ASSERT_TRUE(LoadPreviewPalette(tmp.File("C.PAL"), custom, error)) << error;
  }
  // The preview palette's interface colours are the fixed ones whatever the file says.
  EXPECT_EQ(custom[1][2], 42);
  EXPECT_EQ(custom[16][0], 16);
  EXPECT_EQ(grey[255][0], 63);
  EXPECT_EQ(grey[128][1], 32);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    PreviewStretch stretch;
    // Points at one of the arrays filled above, each entry being three 6-bit components.
    uint8_t (*palette)[3];
  } cases[] = {
      {"linear standard", {"--png"}, PreviewStretch::Linear, standard},
      {"minmax grey",
       {"--png", "--stretch", "minmax", "--palette", "grey"},
       PreviewStretch::MinMax,
       grey},
      {"file palette", {"--png", "--palette", "C.PAL"}, PreviewStretch::Linear, custom},
  };
  // A picture of 1000..1999 so that min/max differs from linear.
  auto sample = [](int r, int c) { return uint16_t(1000 + (r * 7 + c) % 1000); };
  for (int n : {320, 712}) {
    SCOPED_TRACE(testing::Message() << n << " samples a row");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WorkDir dir(false);
      WriteFileBytes(dir.File("C.PAL"), palFile);
      HeaderFields fields;
      fields.n = n;
      const std::vector<uint8_t> bytes = MakeImageFile(fields, sample);
      WriteFileBytes(dir.File("P.AST"), bytes);
      std::vector<std::string> args = c.args;
      args.push_back("P.AST");
      RunResult r = RunTool(args, dir.path());
      ASSERT_EQ(r.exitCode, 0) << r.err;
      Screenshot png = ReadScreenshot(dir.File("P.png"));
      ASSERT_TRUE(png.ok);
      ASSERT_EQ(png.width, n);
      ASSERT_EQ(png.height, 290);
      ImageFileData image;
      ASSERT_TRUE(ParseImageFile(bytes, image, error)) << error;
      // The expected indices come from calling the mapping directly, so the comparison covers the
      // command's part: passing on the stretch chosen by the options and writing the indices to
      // the PNG unchanged and in order.
      const std::vector<uint8_t> expected = MapPreviewIndices(image, c.stretch);
      ASSERT_EQ(png.pixels, expected);
      for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k) {
          const int v = c.palette[i][k];
          // Widens 6 bits to 8 by repeating the top two bits at the bottom, so that the ends of
          // the range are kept: 0 stays 0, 42 becomes 170 and 63 becomes 255, where a plain shift
          // would stop at 252.
          ASSERT_EQ(png.palette[3 * i + k], (v << 2) | (v >> 4)) << "entry " << i;
        }
    }
  }
}

// A message with a path longer than any fixed buffer keeps its reason: the
// text is sized before it is formatted.
TEST(FitsExport, AMessageWithALongPathKeepsItsReason) {
  WorkDir dir(false);
  WriteFileBytes(dir.File("P.AST"), MakeImageFile(HeaderFields{}));
  std::string deep = ".";  // six folders of 100 characters: 607 characters
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(100, char('a' + i));
  // This makes P.fits a directory, which lets the write fail with a known reason, and creates the
  // six parent folders that --outdir needs in the same call.
  std::filesystem::create_directories(dir.File(deep + "/P.fits"));  // the output's place taken
  const struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"--outdir", deep, "P.AST"},
       1,
       "tarvo2fits: P.AST: cannot write " + deep + "/P.fits: Is a directory\n"},
      {{"--png", "--palette", deep + "/NONE.PAL", "P.AST"},
       2,
       "tarvo2fits: palette " + deep + "/NONE.PAL: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunResult r = RunTool(c.args, dir.path());
    EXPECT_EQ(r.exitCode, c.exitCode);
    // The whole text is compared, since a message cut short would lose its end, where the reason
    // stands.
    EXPECT_EQ(r.err, c.message);
  }
}

}  // namespace
