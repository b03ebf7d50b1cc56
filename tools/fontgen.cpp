// Font generator: reads an 8 x 8 PC console font (PSF1 or PSF2 with its Unicode
// table) and writes the 256 glyphs of code page 437 as a C++ initializer list,
// one glyph of eight row bytes (bit 7 = leftmost pixel) per code.
//
// Usage: fontgen FONT.psf OUT.inc
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cp437/cp437.h"

namespace {

bool Fail(const std::string& message) {
  // The constant false result lets the readers report and leave in one statement; main turns it
  // into exit code 1.
  std::fprintf(stderr, "fontgen: %s\n", message.c_str());
  return false;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
  // Only the top byte needs the cast: the lower three, shifted by at most 16, fit in an int. The
  // caller makes sure that four bytes are there.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

// Glyph bitmaps (8 bytes each) and the Unicode character -> glyph map.
struct Font {
  std::vector<std::vector<uint8_t>> glyphs;
  // The value is an index into glyphs; several characters may share one glyph.
  std::map<char32_t, size_t> byChar;
};

bool ReadPsf1(const std::vector<uint8_t>& d, Font& font) {
  if (d.size() < 4) return Fail("PSF1 header cut short");
  unsigned mode = d[2], height = d[3];
  if (height != 8) return Fail("glyphs are not 8 rows high");
  // Mode bit 0 selects 512 glyphs over 256, and bit 1 announces the Unicode table.
  size_t count = (mode & 1) ? 512 : 256;
  if (!(mode & 2)) return Fail("font has no Unicode table");
  size_t at = 4;
  // For 256 glyphs this asks for 4 + 256 × 8 = 2052 bytes. The copy loop then leaves at on the
  // first byte of the table.
  if (d.size() < at + count * height) return Fail("glyph data cut short");
  for (size_t g = 0; g < count; ++g, at += height) {
    font.glyphs.emplace_back(d.begin() + at, d.begin() + at + height);
  }
  // The table holds one list of 16-bit values per glyph, in glyph order, ended by 0xFFFF. After
  // 0xFFFE come multi-character sequences, which are read past but not mapped. For a character
  // listed twice, emplace keeps the first glyph.
  for (size_t g = 0; g < count; ++g) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > d.size()) return Fail("Unicode table cut short");
      char32_t u = d[at] | (d[at + 1] << 8);
      at += 2;
      if (u == 0xFFFF) break;
      if (u == 0xFFFE) inSequence = true;
      if (!inSequence) font.byChar.emplace(u, g);
    }
  }
  return true;
}

// Decodes one UTF-8 character at d[at], advancing at; false on a bad byte.
bool NextUtf8(const std::vector<uint8_t>& d, size_t& at, char32_t& u) {
  // The caller must ensure at < d.size(); only the following bytes are checked here.
  uint8_t b = d[at++];
  int extra = b < 0x80             ? 0
              : (b & 0xE0) == 0xC0 ? 1
              : (b & 0xF0) == 0xE0 ? 2
              : (b & 0xF8) == 0xF0 ? 3
                                   : -1;
  if (extra < 0) return false;
  // The mask strips the length bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
  // further bytes. E2 96 BA gives 2, then 0x96, then 0x25BA.
  u = extra == 0 ? b : b & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if (at >= d.size() || (d[at] & 0xC0) != 0x80) return false;
    u = (u << 6) | (d[at++] & 0x3F);
  }
  return true;
}

bool ReadPsf2(const std::vector<uint8_t>& d, Font& font) {
  if (d.size() < 32) return Fail("PSF2 header cut short");
  uint32_t headerSize = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16);
  uint32_t charSize = Le32(d, 20), height = Le32(d, 24), width = Le32(d, 28);
  if (height != 8 || width != 8 || charSize != 8) return Fail("glyphs are not 8 x 8");
  if (!(flags & 1)) return Fail("font has no Unicode table");
  // The count is capped and the product taken in size_t, so a huge count cannot wrap round and
  // pass the size test.
  if (count > 65536 || d.size() < headerSize + size_t(count) * charSize)
    return Fail("glyph data cut short");
  // Glyphs start where the header says it ends, so a header longer than 32 bytes works too.
  size_t at = headerSize;
  for (size_t g = 0; g < count; ++g, at += charSize) {
    font.glyphs.emplace_back(d.begin() + at, d.begin() + at + charSize);
  }
  for (size_t g = 0; g < count; ++g) {
    bool inSequence = false;
    for (;;) {
      if (at >= d.size()) return Fail("Unicode table cut short");
      // The markers 0xFF and 0xFE cannot occur in UTF-8, so they are tested before decoding, which
      // would reject them.
      if (d[at] == 0xFF) {
        ++at;
        break;
      }
      if (d[at] == 0xFE) {
        ++at;
        inSequence = true;
        continue;
      }
      char32_t u;
      if (!NextUtf8(d, at, u)) return Fail("bad UTF-8 in the Unicode table");
      if (!inSequence) font.byChar.emplace(u, g);
    }
  }
  return true;
}

// Our own drawings of the few code page 437 characters that the console font
// lacks; used only when the font has no glyph for the character.
struct ExtraGlyph {
  char32_t unicode;
  uint8_t rows[8];
};
constexpr ExtraGlyph kExtraGlyphs[] = {
    {0x25BA, {0x80, 0xE0, 0xF8, 0xFE, 0xF8, 0xE0, 0x80, 0x00}},  // right-pointing pointer
    {0x25C4, {0x02, 0x0E, 0x3E, 0xFE, 0x3E, 0x0E, 0x02, 0x00}},  // left-pointing pointer
    {0x20A7, {0xF8, 0xCC, 0xCC, 0xFA, 0xC6, 0xCF, 0xC6, 0xC7}},  // peseta sign
    {0x2310, {0x00, 0x00, 0x00, 0xFC, 0xC0, 0xC0, 0x00, 0x00}},  // reversed not sign
    {0x221E, {0x00, 0x00, 0x7E, 0xDB, 0xDB, 0x7E, 0x00, 0x00}},  // infinity
    {0x2229, {0x78, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x00}},  // intersection
    {0x2261, {0x00, 0xFC, 0x00, 0xFC, 0x00, 0xFC, 0x00, 0x00}},  // identical to
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf OUT.inc\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened leaves the stream failed without end of file, which is what
  // this catches.
  if (!in.good() && !in.eof()) return Fail(std::string("cannot read ") + argv[1]), 1;

  Font font;
  bool ok = false;
  // Each magic number is compared only after the size test that covers its bytes.
  if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) {
    ok = ReadPsf1(data, font);
  } else if (data.size() >= 4 && Le32(data, 0) == 0x864AB572u) {
    ok = ReadPsf2(data, font);
  } else {
    Fail("not a PSF font");
  }
  if (!ok) return 1;

  // The whole text is built in memory first, so a missing glyph ends the program before the output
  // file is opened.
  std::string out = "// Generated by fontgen: 8 x 8 glyphs of code page 437, bit 7 = left.\n";
  for (int code = 0; code < 256; ++code) {
    char32_t u = kCp437ToUnicode[code];
    std::vector<uint8_t> glyph(8, 0);  // code 0 is drawn blank
    auto found = font.byChar.find(u);
    // A font without a no-break space lends its ordinary space.
    if (found == font.byChar.end() && u == 0x00A0) found = font.byChar.find(0x0020);
    const ExtraGlyph* extra = nullptr;
    for (const ExtraGlyph& e : kExtraGlyphs) {
      if (e.unicode == u) extra = &e;
    }
    // The order sets the priority: the font's glyph, then our own drawing, then an error. Code 0
    // alone may go without either and stays blank.
    if (found != font.byChar.end()) {
      glyph = font.glyphs[found->second];
    } else if (extra) {
      glyph.assign(extra->rows, extra->rows + 8);
    } else if (code != 0) {
      char text[64];
      std::snprintf(text, sizeof text, "no glyph for code %d (U+%04X)", code, unsigned(u));
      return Fail(text), 1;
    }
    // The longest line takes 58 characters, well within the buffer.
    char line[96];
    std::snprintf(line, sizeof line,
                  "{0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X},  // %d\n",
                  glyph[0], glyph[1], glyph[2], glyph[3], glyph[4], glyph[5], glyph[6], glyph[7],
                  code);
    out += line;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  // The tests run left to right, so nothing is written to a null stream. The close is checked as
  // well, because buffered bytes may reach the disk only then.
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    return Fail(std::string("cannot write ") + argv[2]), 1;
  }
  return 0;
}
