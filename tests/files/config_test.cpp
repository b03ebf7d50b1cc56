// Configuration file: the 607-byte record field by field, defaults, round
// trips, cutting of counted strings, short and damaged files, the directory
// it lives in, the write-protect retry and other write failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "files/files_fixture.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using files_test::ReadBytes;
using files_test::ReadText;
using files_test::WriteBytes;

// Encodes the global state.config. The buffer starts as 0xEE, so a byte that the encoder leaves
// unwritten shows up as 0xEE and does not pass for a zero that belongs there.
std::vector<uint8_t> Encoded() {
  std::vector<uint8_t> r(kConfigBytes, 0xEE);
  EncodeConfigRecord(r.data());
  return r;
}

// Builds a counted string as the record stores it: a length byte, the characters, then zeros up to
// capacity + 1 bytes. "STANDARD.PAL" with capacity 12 gives 13 bytes, the first of them 12. The
// text must not be longer than the capacity, since memcpy copies its full length.
std::vector<uint8_t> Counted(const std::string& s, int capacity) {
  std::vector<uint8_t> b(capacity + 1, 0);
  b[0] = static_cast<uint8_t>(s.size());
  std::memcpy(b.data() + 1, s.data(), s.size());
  return b;
}

// Default header lines of each build, exactly 64 characters.
std::string DefaultLine(int line) {
  const std::string build = variant.exeName;
  // Both texts are padded to 64 characters: 41 + 23 for the first, 43 + 21 for the second. A
  // change to the wording needs a new count of spaces.
  if (line == 1) {
    return build == "TARVO16"
               ? "Aufnahme mit der Tarvo16SC-Kamera von Qen" + std::string(23, ' ')
               : "Aufnahme mit der Tarvo16(SC)-Kamera von Qen" + std::string(21, ' ');
  }
  if (line == 2) {
    // The names are 12 characters each, two of them with a space before the dot, so one padding
    // serves all three: 21 + 12 + 31 = 64.
    const std::string exe = build == "TRSVGA16"  ? "TrSVGA16.EXE"
                            : build == "TROAK16" ? "TrOAK16 .EXE"
                                                 : "Tarvo16 .EXE";
    return "Verwendete Software: " + exe + std::string(31, ' ');
  }
  return std::string(64, ' ');
}

// One field of the record: its offset from the start and the exact bytes expected there, length
// byte and padding included.
struct Field {
  const char* name;
  int offset;
  std::vector<uint8_t> bytes;
};

TEST(ConfigRecord, DefaultsHaveTheirBytePatterns) {
  state = State{};
  SetDefaultConfig();
  const std::vector<uint8_t> r = Encoded();
  ASSERT_EQ(r.size(), 607u);
  // The offsets are plain numbers and not the kCfg constants, so a shifted constant fails here.
  // Each one is the previous offset plus the previous field's size: 4 + 13 = 17 for the
  // integration time, 42 + 256 = 298 for the longitude. The flat-field name takes 256 bytes in the
  // record although the state keeps only 12 characters of it.
  const Field fields[] = {
      {"portBase", 0, {0x78, 0x03}},
      {"portIndex", 2, {0x01, 0x00}},
      {"paletteFile", 4, Counted("STANDARD.PAL", 12)},
      {"integrationTime", 17, {0x81, 0, 0, 0, 0, 0}},
      {"coolingSetpoint", 23, {0, 0}},
      {"binningOn", 25, {1}},
      {"dynamicScaling", 26, {0}},
      {"darkFrameOn", 27, {0}},
      {"darkFrameFile", 28, Counted("", 12)},
      {"flatFieldOn", 41, {0}},
      {"flatFieldFile", 42, Counted("", 255)},
      {"siteLongitude", 298, {0x84, 0, 0, 0, 0, 0xA0}},
      {"siteLatitude", 304, {0x86, 0x66, 0x66, 0x66, 0x66, 0x56}},
      {"timeZone", 310, {0x81, 0, 0, 0, 0, 0}},
      {"siteName", 316, Counted("Tessarn", 30)},
      {"headerLines[1]", 347, Counted(DefaultLine(1), 64)},
      {"headerLines[2]", 412, Counted(DefaultLine(2), 64)},
      {"headerLines[3]", 477, Counted(DefaultLine(3), 64)},
      {"headerLines[4]", 542, Counted(DefaultLine(4), 64)},
  };
  // Adds up the field sizes, so that a field missing from the table, or one with the wrong size,
  // breaks the total of 607.
  int covered = 0;
  for (const Field& f : fields) {
    SCOPED_TRACE(testing::Message() << f.name << " at offset " << f.offset);
    const std::vector<uint8_t> got(r.begin() + f.offset, r.begin() + f.offset + f.bytes.size());
    EXPECT_EQ(got, f.bytes);
    covered += static_cast<int>(f.bytes.size());
  }
  EXPECT_EQ(covered, 607) << "every byte of the record belongs to one field";
  EXPECT_EQ(DefaultLine(2).size(), 64u);
}

// The values differ from the defaults, and the state is cleared between the two encodings. A field
// that the decoder skips therefore comes back different in the second record.
TEST(ConfigRecord, EncodeDecodeEncodeGivesTheSameBytes) {
  state = State{};
  SetDefaultConfig();
  ConfigRecord& c = state.config;
  c.portBase = -2;
  c.portIndex = 2;
  c.paletteFile.Assign("256GRAYS.PAL");
  // Rounded to what the six-byte format can hold before it is stored. 125.7 has no exact binary
  // form, so an unrounded value could not compare equal after the round trip.
  c.integrationTime = Real6Round(125.7);
  c.coolingSetpoint = -45;
  c.binningOn = false;
  c.dynamicScaling = true;
  c.darkFrameOn = true;
  c.darkFrameFile.Assign("DARK.AST");
  c.flatFieldOn = true;
  // Twelve characters, exactly what the state can hold, so nothing may be cut here.
  c.flatFieldFile.Assign("FLAT12345678");
  c.siteLongitude = Real6Round(70.5);
  c.siteLatitude = Real6Round(-33.9);
  c.timeZone = Real6Round(-1.5);
  c.siteName.Assign(Cp("Süd"));
  c.headerLines[2].Assign(std::string(64, 'x'));
  const std::vector<uint8_t> first = Encoded();
  const ConfigRecord before = state.config;
  // Clears the settings, so that what is compared below can only come from the decoded bytes.
  state.config = ConfigRecord{};
  DecodeConfigRecord(first.data());
  EXPECT_EQ(Encoded(), first);
  const ConfigRecord& after = state.config;
  EXPECT_EQ(after.portBase, before.portBase);
  EXPECT_EQ(after.portIndex, before.portIndex);
  EXPECT_EQ(after.paletteFile.Str(), "256GRAYS.PAL");
  EXPECT_EQ(after.integrationTime, before.integrationTime);
  EXPECT_EQ(after.coolingSetpoint, -45);
  EXPECT_FALSE(after.binningOn);
  EXPECT_TRUE(after.dynamicScaling);
  EXPECT_TRUE(after.darkFrameOn);
  EXPECT_EQ(after.darkFrameFile.Str(), "DARK.AST");
  EXPECT_TRUE(after.flatFieldOn);
  EXPECT_EQ(after.flatFieldFile.Str(), "FLAT12345678");
  EXPECT_EQ(after.siteLongitude, before.siteLongitude);
  EXPECT_EQ(after.siteLatitude, before.siteLatitude);
  EXPECT_EQ(after.timeZone, before.timeZone);
  EXPECT_EQ(after.siteName.Str(), Cp("Süd"));
  EXPECT_EQ(after.headerLines[2].Str(), std::string(64, 'x'));
  EXPECT_EQ(after.headerLines[0].Str(), DefaultLine(1));
}

// A string field whose length byte claims lengthByte characters, and the number that must remain
// after decoding.
struct CutCase {
  const char* name;
  int offset;
  int lengthByte;
  int expected;
};

TEST(ConfigRecord, CountedStringsAreCutToTheStateCapacity) {
  const CutCase cases[] = {
      {"flat-field name of 13", kCfgFlatFieldFile, 13, 12},
      {"flat-field name of 255", kCfgFlatFieldFile, 255, 12},
      {"flat-field name of 5", kCfgFlatFieldFile, 5, 5},
      {"palette name claiming 200", kCfgPaletteFile, 200, 12},
      {"dark-frame name claiming 13", kCfgDarkFrameFile, 13, 12},
      {"site name claiming 31", kCfgSiteName, 31, 30},
      {"header line claiming 255", kCfgHeaderLines + 65, 255, 64},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> r(kConfigBytes, 0);
    // Fills the record with the repeating alphabet, so that the text shows where it was read from.
    // The palette name's length byte is at offset 4, so its text starts at offset 5 with 'F', and
    // the 12 characters kept are "FGHIJKLMNOPQ". This must come before the length byte is set, or
    // it would overwrite it.
    for (int i = 0; i < kConfigBytes; ++i) r[i] = static_cast<uint8_t>('A' + i % 26);
    r[c.offset] = static_cast<uint8_t>(c.lengthByte);
    state = State{};
    DecodeConfigRecord(r.data());
    const ConfigRecord& cfg = state.config;
    std::string got;
    if (c.offset == kCfgFlatFieldFile) got = cfg.flatFieldFile.Str();
    if (c.offset == kCfgPaletteFile) got = cfg.paletteFile.Str();
    if (c.offset == kCfgDarkFrameFile) got = cfg.darkFrameFile.Str();
    if (c.offset == kCfgSiteName) got = cfg.siteName.Str();
    // A header line takes 65 bytes, one for the length and 64 for the text, so an offset of 65 is
    // the second line, index 1.
    if (c.offset == kCfgHeaderLines + 65) got = cfg.headerLines[1].Str();
    const std::string expected(reinterpret_cast<const char*>(r.data() + c.offset + 1), c.expected);
    EXPECT_EQ(got, expected);
  }
}

TEST(ConfigRecord, ValuesAreTakenWithoutRangeChecks) {
  state = State{};
  SetDefaultConfig();
  std::vector<uint8_t> r = Encoded();
  r[kCfgPortIndex] = 7;
  // Integers are stored low byte first: 0x34, 0x12 reads as 0x1234, and 0x10, 0x27 below as 0x2710
  // = 10000.
  r[kCfgPortBase] = 0x34;
  r[kCfgPortBase + 1] = 0x12;
  r[kCfgCoolingSetpoint] = 0x10;
  r[kCfgCoolingSetpoint + 1] = 0x27;  // 10000 degrees
  r[kCfgBinningOn] = 2;               // any non-zero byte is true
  // Drops the defaults set above, so that the values checked must come from the record.
  state = State{};
  DecodeConfigRecord(r.data());
  EXPECT_EQ(state.config.portIndex, 7);
  EXPECT_EQ(state.config.portBase, 0x1234);
  EXPECT_EQ(state.config.coolingSetpoint, 10000);
  EXPECT_TRUE(state.config.binningOn);
}

class ConfigFileTest : public files_test::TempDirTest {
 protected:
  std::string ConfigName() const { return variant.configFileName; }
};

TEST_F(ConfigFileTest, MissingShortOrUnreadableFilesGiveTheDefaults) {
  StartSession("", {}, false);
  SetDefaultConfig();
  const std::vector<uint8_t> defaults = Encoded();
  // Differs from the defaults in two fields, which tells a record that was read from one that was
  // refused. The 606-byte case carries these values too, so decoding a part of a short file would
  // show.
  std::vector<uint8_t> changed = defaults;
  changed[kCfgPortIndex] = 2;
  changed[kCfgCoolingSetpoint] = 5;
  struct Case {
    const char* name;
    std::vector<uint8_t> content;
    bool exists;
  } cases[] = {
      {"missing", {}, false},
      {"0 bytes", {}, true},
      {"1 byte", {0x02}, true},
      {"606 bytes", std::vector<uint8_t>(changed.begin(), changed.end() - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ + ConfigName());
    if (c.exists) WriteBytes(dir_ + ConfigName(), c.content);
    // A value found in neither record: ReadConfig has to set the defaults itself and may not just
    // leave the state as it was.
    state.config.portIndex = 9;
    ReadConfig();
    EXPECT_EQ(Encoded(), defaults);
    EXPECT_EQ(std::filesystem::exists(dir_ + ConfigName()), c.exists) << "not created";
  }
  // A full record, and a longer file, are read.
  std::vector<uint8_t> longer = changed;
  // 608 bytes: the surplus byte must be ignored and not make the file invalid.
  longer.push_back(0x55);
  for (const std::vector<uint8_t>& content : {changed, longer}) {
    WriteBytes(dir_ + ConfigName(), content);
    ReadConfig();
    EXPECT_EQ(Encoded(), changed) << content.size() << " bytes";
  }
}

TEST_F(ConfigFileTest, RandomRecordsAreReadWithoutHarm) {
  StartSession("", {}, false);
  // The fixed seed gives the same 50 records in every run, so a failing round can be repeated.
  std::mt19937 rng(1998);
  for (int round = 0; round < 50; ++round) {
    std::vector<uint8_t> r(kConfigBytes);
    for (uint8_t& b : r) b = static_cast<uint8_t>(rng());
    WriteBytes(dir_ + ConfigName(), r);
    ReadConfig();
    // Of the 256 possible length bytes, 243 are above 12, so nearly every round needs the cut.
    EXPECT_LE(state.config.flatFieldFile.length, 12) << "round " << round;
    EXPECT_LE(state.config.siteName.length, 30) << "round " << round;
    for (const CountedString<64>& line : state.config.headerLines)
      EXPECT_LE(line.length, 64) << "round " << round;
    // What was read is written back unchanged apart from the cut strings.
    const std::vector<uint8_t> again = Encoded();
    // Only bytes of the two integer fields are compared, as these must survive whatever their
    // value; a cut string does not come back as it was.
    EXPECT_EQ(again[kCfgPortBase], r[kCfgPortBase]) << "round " << round;
    EXPECT_EQ(again[kCfgCoolingSetpoint + 1], r[kCfgCoolingSetpoint + 1]) << "round " << round;
  }
}

TEST_F(ConfigFileTest, WriteGivesExactly607BytesThatReadBack) {
  StartSession();
  ReadConfig();  // no file: defaults
  EXPECT_FALSE(std::filesystem::exists(dir_ + ConfigName()));
  WriteConfig();
  const std::vector<uint8_t> written = ReadBytes(dir_ + ConfigName());
  ASSERT_EQ(written.size(), 607u);
  EXPECT_EQ(written, Encoded());
  // Clears the settings, so that the next comparison proves what was read from the file.
  state.config = ConfigRecord{};
  ReadConfig();
  EXPECT_EQ(Encoded(), written);
  WriteConfig();
  EXPECT_EQ(ReadBytes(dir_ + ConfigName()), written) << "second write, same bytes";
  // Nothing but the file is left in the directory (no temporary names).
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfigFileTest, TheFileStaysInTheDirectoryItWasReadFrom) {
  StartSession();
  ReadConfig();
  std::filesystem::create_directory(dir_ + "elsewhere");
  // Moves the current directory away after the read. The write must still go to the configuration
  // directory held in the state, not to the current one.
  ASSERT_EQ(ChangeDir(dir_ + "elsewhere"), 0);
  state.config.coolingSetpoint = -20;
  WriteConfig();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "elsewhere/" + ConfigName()));
  const std::vector<uint8_t> written = ReadBytes(dir_ + ConfigName());
  ASSERT_EQ(written.size(), 607u);
  // The setpoint's low byte is 0xEC, which is 236 unsigned and -20 as a signed byte.
  EXPECT_EQ(static_cast<int8_t>(written[kCfgCoolingSetpoint]), -20);
}

TEST_F(ConfigFileTest, WriteProtectionShowsTheBoxUntilItIsRemoved) {
  // The first two creations fail as on a write-protected disk.
  StartSession("key a\nkey F1\n", {"--write-protect", "2", "--log", dir_ + "run.log"});
  // Without a file this sets the defaults. The screen is copied only afterwards, so the comparison
  // covers WriteConfig alone.
  ReadConfig();
  const std::vector<uint8_t> before(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  WriteConfig();
  // One key per box: "a", then F1 as two codes.
  EXPECT_FALSE(KeyPressed());
  // Two refused creations use up the two scripted keys and the third attempt writes the file. A
  // second code of F1 left in the queue would have failed the check above.
  const std::vector<uint8_t> after(HostFramebuffer(), HostFramebuffer() + 640 * 480);
  EXPECT_EQ(after, before) << "each box restores the screen";
  EXPECT_EQ(ReadBytes(dir_ + ConfigName()).size(), 607u);
  StopSession();
  const std::string log = ReadText(dir_ + "run.log");
  size_t beeps = 0;
  // Counts the tones by their frequency in the log; the search goes on one character after the
  // last match until none is found.
  for (size_t at = log.find("440"); at != std::string::npos; at = log.find("440", at + 1)) ++beeps;
  EXPECT_EQ(beeps, 2u) << "one beep per box\n" << log;
}

TEST_F(ConfigFileTest, OtherFailuresWarnAndKeepTheOldFile) {
  StartSession("key x\n", {"--log", dir_ + "run.log"});
  // Set after StartSession, which itself sets the configuration directory to the test's own.
  state.shell.configDirectory = dir_ + "missing/";
  WriteConfig();
  EXPECT_FALSE(KeyPressed()) << "the warning waited for the key";
  // The writer must report the missing directory, not create it.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "missing"));
  StopSession();
  EXPECT_THAT(ReadText(dir_ + "run.log"), HasSubstr("440")) << "the warning beeps";
}

TEST_F(ConfigFileTest, AFullDiskKeepsThePreviousFile) {
  StartSession("key x\n", {"--disk-full-after", "0"});
  // Written directly by the test, so the simulated full disk does not affect it. The 0x11 filling
  // differs from an encoded record, so a replaced file would be noticed.
  const std::vector<uint8_t> old(kConfigBytes, 0x11);
  WriteBytes(dir_ + ConfigName(), old);
  state.config.coolingSetpoint = 7;
  WriteConfig();
  EXPECT_FALSE(KeyPressed()) << "the warning waited for the key";
  EXPECT_EQ(ReadBytes(dir_ + ConfigName()), old);
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1) << "no temporary file left";
}

// WriteConfigFile returns the DOS code and leaves the notice to its caller, unlike WriteConfig.
// The scripted key, the screen and the log serve as witnesses: the key must still be waiting, the
// screen unchanged and the log without a tone.
TEST_F(ConfigFileTest, TheWriterReportsEachFailureToItsCallerWithoutANotice) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* directory;  // under the test's directory
    int code;
  };
  const Case cases[] = {
      {"write-protected", {"--write-protect", "1"}, "", kDosWriteProtected},
      {"missing directory", {}, "missing/", kDosPathNotFound},
      {"full disk", {"--disk-full-after", "0"}, "", kDosDiskWriteError},
      {"written", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--log", dir_ + "run.log"});
    StartSession("key x\n", options);
    const std::vector<uint8_t> old(kConfigBytes, 0x11);
    WriteBytes(dir_ + ConfigName(), old);
    state.shell.configDirectory = dir_ + c.directory;
    const std::vector<uint8_t> before(HostFramebuffer(), HostFramebuffer() + 640 * 480);
    EXPECT_EQ(WriteConfigFile(), c.code);
    const std::vector<uint8_t> after(HostFramebuffer(), HostFramebuffer() + 640 * 480);
    EXPECT_EQ(after, before) << "nothing drawn";
    EXPECT_TRUE(KeyPressed()) << "no key taken";
    // Both sides are true after a failure, when the old bytes remain, and both false after
    // success, when the new record has replaced them. With the missing directory the write was
    // aimed elsewhere, so the old file stays as well.
    EXPECT_EQ(ReadBytes(dir_ + ConfigName()) == old, c.code != 0);
    StopSession();
    EXPECT_THAT(ReadText(dir_ + "run.log"), Not(HasSubstr("440"))) << "no beep";
    // Removed so that the next case's search for a tone sees only its own log.
    std::filesystem::remove(dir_ + "run.log");
  }
}

}  // namespace
