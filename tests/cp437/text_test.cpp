// Code page 437 conversions of source literals and console text.
#include "cp437/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAreArray;

// Every character of a text as DecodeUtf8 gives it, and where each ends.
struct Decoded {
  std::vector<char32_t> chars;
  std::vector<size_t> ends;
};

Decoded DecodeAll(const std::string& text) {
  Decoded d;
  for (size_t at = 0; at < text.size();) {
    char32_t u = 0;
    at = DecodeUtf8(text, at, u);
    d.chars.push_back(u);
    d.ends.push_back(at);
  }
  return d;
}

TEST(Text, Utf8ToCp437) {
  struct Row {
    const char* utf8;
    std::string cp437;
  } rows[] = {
      {"abc", "abc"},
      {"Kühlung ein", "K\x81hlung ein"},
      {"Größe",
       "Gr\x94\xE1"
       "e"},
      {"ÄÖÜäöüß", "\x8E\x99\x9A\x84\x94\x81\xE1"},
      {"°±²µ", "\xF8\xF1\xFD\xE6"},
      {"←→↑↓", "\x1B\x1A\x18\x19"},
      {"█░", "\xDB\xB0"},
      {"€", "?"},
      {"\a", "\a"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.utf8);
    EXPECT_EQ(Cp(row.utf8), row.cp437);
  }
}

TEST(Text, Cp437ToUtf8KeepsControlsAndMapsTheUpperHalf) {
  EXPECT_EQ(Cp437ToUtf8("K\x81hlung\a\n"), "Kühlung\a\n");
  std::string all;
  for (int c = 128; c < 256; ++c) all += char(c);
  EXPECT_EQ(Cp(Cp437ToUtf8(all).c_str()), all) << "upper half round trip";
}

// The shortest form of every length and the last characters before and
// after the surrogates and U+10FFFF are characters; an overlong form, a
// surrogate, a value beyond U+10FFFF, a byte that starts nothing and a cut
// sequence give one U+FFFD a byte, and decoding goes on after them.
TEST(Text, DecodeUtf8TakesOnlyWellFormedCharacters) {
  const char32_t bad = 0xFFFD;
  const struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> chars;
    std::vector<size_t> ends;  // where each character ends
  } cases[] = {
      {"ASCII", "A", {0x41}, {1}},
      {"shortest two-byte", "\xC2\x80", {0x80}, {2}},
      {"two bytes", "\xC3\xA4", {0xE4}, {2}},
      {"shortest three-byte", "\xE0\xA0\x80", {0x800}, {3}},
      {"before the surrogates", "\xED\x9F\xBF", {0xD7FF}, {3}},
      {"after the surrogates", "\xEE\x80\x80", {0xE000}, {3}},
      {"U+FFFD itself", "\xEF\xBF\xBD", {0xFFFD}, {3}},
      {"shortest four-byte", "\xF0\x90\x80\x80", {0x10000}, {4}},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", {0x10FFFF}, {4}},
      {"overlong U+0000", std::string("\xC0\x80", 2), {bad, bad}, {1, 2}},
      {"overlong slash", "\xC0\xAF", {bad, bad}, {1, 2}},
      {"overlong U+007F", "\xC1\xBF", {bad, bad}, {1, 2}},
      {"overlong U+07FF", "\xE0\x9F\xBF", {bad, bad, bad}, {1, 2, 3}},
      {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}, {1, 2, 3, 4}},
      {"first surrogate", "\xED\xA0\x80", {bad, bad, bad}, {1, 2, 3}},
      {"last surrogate", "\xED\xBF\xBF", {bad, bad, bad}, {1, 2, 3}},
      {"U+110000", "\xF4\x90\x80\x80", {bad, bad, bad, bad}, {1, 2, 3, 4}},
      {"F7 lead", "\xF7\xBF\xBF\xBF", {bad, bad, bad, bad}, {1, 2, 3, 4}},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", {bad, bad, bad, bad, bad}, {1, 2, 3, 4, 5}},
      {"FF", "\xFF", {bad}, {1}},
      {"lone continuation byte", "\x80", {bad}, {1}},
      {"cut three-byte", "\xE2\x82", {bad, bad}, {1, 2}},
      {"cut, then ASCII",
       "\xE2\x82"
       "A",
       {bad, bad, 0x41},
       {1, 2, 3}},
      {"bad between good", "a\xC0\x80\xC3\xA4", {0x61, bad, bad, 0xE4}, {1, 2, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeAll(c.bytes);
    EXPECT_THAT(d.chars, ElementsAreArray(c.chars));
    EXPECT_THAT(d.ends, ElementsAreArray(c.ends));
  }
  // and what the program gets from such a literal: a '?' for every byte
  EXPECT_EQ(Cp("a\xC0\xAF"
               "b\xED\xA0\x80"),
            "a??b???");
}

}  // namespace
