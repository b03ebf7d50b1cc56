// Code page 437 conversions of source literals and console text.
#include "cp437/text.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
