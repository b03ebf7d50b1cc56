// Palette files: the configured palette, the grey start-up palette and the
// colour registers they reach.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "display/headless_session.h"

namespace {

namespace fs = std::filesystem;

// A palette file: 7 bytes not read, then red, green, blue and one unused
// byte per entry.
std::vector<uint8_t> PaletteBytes(int size) {
  // 0xEE exceeds 63, the largest colour value written below, so header or padding bytes taken for
  // colours would stand out.
  std::vector<uint8_t> bytes(size, 0xEE);
  // An entry is written only if its unused fourth byte fits as well. A full file has 7 + 4 * 256 =
  // 1031 bytes; at 1030 entry 255 is left as filler.
  for (int i = 0; i < 256 && 10 + 4 * i < size; i++) {
    bytes[7 + 4 * i] = uint8_t(i % 64);
    bytes[8 + 4 * i] = uint8_t((i * 3) % 64);
    bytes[9 + 4 * i] = uint8_t(63 - i % 64);
  }
  // Entry 16 ends at byte 7 + 4 * 17 = 75. Its pure red breaks the regular pattern, so a load
  // shifted by one entry shows at the first colour after the fixed ones.
  if (size >= 7 + 4 * 17) {  // entry 16 bright red
    bytes[7 + 4 * 16] = 63;
    bytes[8 + 4 * 16] = 0;
    bytes[9 + 4 * 16] = 0;
  }
  return bytes;
}

// The comparison lets EXPECT_EQ work on single colours and on whole vectors of them.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// googletest prints mismatching colours with this operator; it finds it because it stands in the
// same namespace as Rgb.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}
// Must give the same values as PaletteBytes, including the red entry 16; change both together.
Rgb FileEntry(int i) {
  if (i == 16) return {63, 0, 0};
  return {i % 64, (i * 3) % 64, 63 - i % 64};
}
// Reads what reached the emulated colour registers, three bytes per entry, whereas Table reads the
// program's own copy. The tests check both, as one can change without the other.
Rgb Dac(int i) {
  const uint8_t* p = HostPalette() + 3 * i;
  return {p[0], p[1], p[2]};
}
Rgb Fixed(int i) {
  return {fixedColours[i][0], fixedColours[i][1], fixedColours[i][2]};
}
Rgb Table(int i) {
  const uint8_t* p = state.display.colourTable[i];
  return {p[0], p[1], p[2]};
}

class PaletteTest : public HeadlessSession {
 protected:
  // The work directory holds no palette files.
  PaletteTest() : HeadlessSession(false) {}
  void SetUp() override { Start({"--no-mouse"}); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Binary mode keeps the bytes and the file length exact, on which the size checks depend.
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  std::vector<Rgb> AllDac() {
    std::vector<Rgb> all;
    for (int i = 0; i < 256; i++) all.push_back(Dac(i));
    return all;
  }
  // Initialised after the base class constructor has run, so work must already be set up by then.
  fs::path dir{work->path()};
};

TEST_F(PaletteTest, LoadsEntries16To255AndKeepsTheFixedColours) {
  Write("TEST.PAL", PaletteBytes(1031));
  // Taken before the load, as the 16-colour branch needs the old registers 6 to 15 for comparison.
  std::vector<Rgb> before = AllDac();
  bool ok = false;
  LoadPalette("TEST.PAL", ok);
  ASSERT_TRUE(ok);
  if (variant.sixteenColours) {
    // Colours 0..5 from the entries 0, 51, .., 255; the rest as they were.
    for (int i = 0; i <= 5; i++) EXPECT_EQ(Dac(i), FileEntry(51 * i)) << "colour " << i;
    for (int i = 6; i <= 15; i++) EXPECT_EQ(Dac(i), before[i]) << "colour " << i;
  } else {
    EXPECT_EQ(Dac(16), (Rgb{63, 0, 0}));
    for (int i = 16; i <= 255; i++) {
      EXPECT_EQ(Dac(i), FileEntry(i)) << "entry " << i;
      EXPECT_EQ(Table(i), FileEntry(i)) << "entry " << i;
    }
    for (int i = 0; i <= 15; i++) {
      EXPECT_EQ(Dac(i), Fixed(i)) << "entry " << i;
      EXPECT_EQ(Table(i), Fixed(i)) << "entry " << i;
    }
  }
}

TEST_F(PaletteTest, FixedColoursAreTheVgaDefaults) {
  const Rgb expected[16] = {{0, 0, 0},   {0, 0, 42},  {0, 42, 0},   {0, 42, 42},
                            {42, 0, 0},  {42, 0, 42}, {42, 42, 0},  {42, 42, 42},
                            {0, 0, 21},  {0, 0, 63},  {0, 42, 21},  {0, 42, 63},
                            {42, 0, 21}, {42, 0, 63}, {42, 42, 21}, {42, 42, 63}};
  for (int i = 0; i < 16; i++) EXPECT_EQ(Fixed(i), expected[i]) << "entry " << i;
}

// The limit is exact: 1030 bytes is one short of the full 1031. A directory with a palette's name
// counts as unreadable too.
TEST_F(PaletteTest, ShortOrMissingFileIsRefusedAndChangesNothing) {
  Write("SHORT.PAL", PaletteBytes(1030));
  Write("EMPTY.PAL", {});
  fs::create_directory(dir / "DIR.PAL");
  for (const char* name : {"SHORT.PAL", "EMPTY.PAL", "MISSING.PAL", "DIR.PAL"}) {
    std::vector<Rgb> before = AllDac();
    // Registers and table are both saved, so a load that fills one of them before noticing the
    // missing byte is caught.
    uint8_t tableBefore[256][3];
    std::memcpy(tableBefore, state.display.colourTable, sizeof tableBefore);
    // Starts as true, so the false checked below must come from LoadPalette.
    bool ok = true;
    LoadPalette(name, ok);
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(AllDac(), before) << name;
    EXPECT_EQ(std::memcmp(tableBefore, state.display.colourTable, sizeof tableBefore), 0) << name;
  }
}

TEST_F(PaletteTest, LongerFileIsAccepted) {
  std::vector<uint8_t> bytes = PaletteBytes(1031);
  // The bytes after 1031 must be ignored. The last entry is the one checked, as it lies next to
  // them; with 16 colours it arrives as colour 5, since 51 * 5 = 255.
  bytes.resize(4000, 0x3F);
  Write("LONG.PAL", bytes);
  bool ok = false;
  LoadPalette("LONG.PAL", ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Dac(variant.sixteenColours ? 5 : 255), FileEntry(255));
}

TEST_F(PaletteTest, GreyStartUpPalette) {
  // The file holds the test pattern instead of greys, so colours taken from it can be told from
  // the fixed ones and from zero.
  Write("256GRAYS.PAL", PaletteBytes(1031));
  std::vector<Rgb> before = AllDac();
  LoadGreyPalette();
  if (variant.sixteenColours) {
    EXPECT_EQ(AllDac(), before);  // the 16-colour build has no grey palette
    for (int i = 0; i < 256; i++) EXPECT_EQ(Table(i), (Rgb{0, 0, 0})) << "entry " << i;
    return;
  }
  for (int i = 0; i <= 15; i++) {
    // TROAK16 takes its low entries from the file entries 0, 17, .., 255.
    Rgb expected = variant.greyPaletteLow ? FileEntry(17 * i) : Fixed(i);
    EXPECT_EQ(Dac(i), expected) << "entry " << i;
  }
  // The rest go out as they stand: all zero at start-up.
  for (int i = 16; i <= 255; i++) EXPECT_EQ(Dac(i), (Rgb{0, 0, 0})) << "entry " << i;
}

// LoadGreyPalette reports no result, so unchanged registers are the only sign that a missing or
// cut file was passed over.
TEST_F(PaletteTest, GreyPaletteMissingOrShortIsSkipped) {
  std::vector<Rgb> before = AllDac();
  LoadGreyPalette();
  EXPECT_EQ(AllDac(), before);
  Write("256GRAYS.PAL", PaletteBytes(500));
  LoadGreyPalette();
  EXPECT_EQ(AllDac(), before);
}

TEST_F(PaletteTest, ShippedPalettesLoad) {
  for (const char* name : {"STANDARD.PAL", "256GRAYS.PAL"}) {
    bool ok = false;
    // The work directory has no palettes, so the path leads to the data directory named by the
    // TARVO_DATA_DIR macro. Only the success of the load is checked, not the colours.
    LoadPalette(std::string(TARVO_DATA_DIR) + "/" + name, ok);
    EXPECT_TRUE(ok) << name;
  }
}

}  // namespace
