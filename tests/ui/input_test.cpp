// Input fields and selector bars: the accepted character sets, the length
// limit, Backspace, swallowed extended keys, the colours of cursor, typed
// text and erase, and the selector bar with its hot-key letter.
#include <gtest/gtest.h>

#include "core/variant.h"
#include "ui/ui.h"
#include "ui/ui_session.h"

using namespace uitest;

namespace {

// The top left pixel of the field's first character cell, from which the text checks and the
// screenshot masks count.
constexpr int kFieldX = 260;
constexpr int kFieldY = 220;

// The directory receives the screenshots that a key script takes while a field is open.
class InputTest : public UiSession {
 protected:
  std::filesystem::path dir_{std::filesystem::path(work->path()).parent_path()};  // work dir
};

}  // namespace

TEST_F(InputTest, TypedKeysAsATable) {
  struct Case {
    const char* name;
    char kind;
    int maxLength;
    const char* initial;  // CP437
    const char* script;   // keys before the final Enter
    const char* want;     // CP437
  } cases[] = {
      {"numeric -1.5", 'N', 10, "", "type -1.5\n", "-1.5"},
      {"numeric +20", 'N', 10, "", "type +20\n", "+20"},
      {"numeric refuses letters, comma, E", 'N', 10, "", "type 1a,2E3e\n", "123"},
      {"numeric refuses the blank", 'N', 10, "", "type 7 8\n", "78"},
      {"numeric length", 'N', 3, "", "type 12345\n", "123"},
      {"text 13th character ignored", 'A', 12, "", "type ABCDEFGHIJKLM\n", "ABCDEFGHIJKL"},
      {"text Backspace after the limit", 'A', 12, "", "type ABCDEFGHIJKLM\nkey Backspace\n",
       "ABCDEFGHIJK"},
      {"Backspace in an empty field", 'A', 10, "", "key Backspace\nkey Backspace\ntype x\n", "x"},
      {"Backspace twice", 'N', 10, "", "type 123\nkey Backspace\nkey Backspace\n", "1"},
      {"Enter only", 'A', 10, "", "", ""},
      {"German letters", 'A', 10, "", "key ä\nkey ß\nkey Ü\n", "\x84\xE1\x9A"},
      {"codes above 225 refused", 'A', 10, "", "key #226\nkey #255\ntype z\n", "z"},
      {"control codes refused", 'A', 10, "", "key #1\nkey Esc\nkey Tab\nkey #31\ntype q\n", "q"},
      {"space and 127 accepted", 'A', 10, "", "type a b\nkey #127\n", "a b\x7F"},
      {"arrow and function keys type nothing", 'A', 10, "",
       "key Up\nkey Left\nkey F1\nkey Del\ntype a\n", "a"},
      {"extended key with a digit scan code", 'N', 10, "", "key #0\nkey #49\ntype 5\n", "5"},
      {"extended key with a letter scan code", 'A', 10, "", "key #0\nkey #65\ntype b\n", "b"},
      {"initial text is extended", 'A', 10, "ab", "type c\n", "abc"},
      {"initial text shortened", 'A', 10, "ab", "key Backspace\n", "a"},
      {"no room at all", 'A', 0, "", "type abc\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartSession({}, std::string(c.script) + "key Enter\n");
    FillColour(4);
    std::string text = c.initial;
    InputField(text, c.kind, kFieldX, kFieldY, c.maxLength, 4);
    EXPECT_EQ(text, std::string(c.want));
    StopSession();
  }
  StartSession();
}

TEST_F(InputTest, FinalTextInWhiteWithCursorAndNextCellErased) {
  struct Case {
    const char* script;
    const char* want;
    int background;
  } cases[] = {
      {"type abc\n", "abc", 4},
      {"type abc\nkey Backspace\n", "ab", 4},
      {"type W\xC3\xA4rme\n", "W\x84rme", 5},
      {"", "", 4},
  };
  for (const Case& c : cases) {
    StartSession({}, std::string(c.script) + "key Enter\n");
    FillColour(c.background);
    std::string text;
    InputField(text, 'A', kFieldX, kFieldY, 12, c.background);
    // The three blanks cover the cells after the text, where the cursor stood and where a deleted
    // letter was: after abc and Backspace, the cell of c must show plain background.
    ExpectText(kFieldX, kFieldY, text + "   ", 15, c.background, c.script);
    StopSession();
  }
  StartSession();
}

TEST_F(InputTest, CursorStartsBlackAndTurnsWhiteWithTheFirstKey) {
  const std::string first = (dir_ / "first.png").string();
  const std::string typed = (dir_ / "typed.png").string();
  const std::string refused = (dir_ / "refused.png").string();
  StartSession({}, "wait 50\nshot " + first + "\nkey x\nwait 50\nshot " + refused +
                       "\ntype 7\nwait 50\nshot " + typed + "\nkey Enter\n");
  FillColour(4);
  std::string text;
  InputField(text, 'N', kFieldX, kFieldY, 8, 4);
  EXPECT_EQ(text, "7");
  auto maskCursor = GlyphMask("|");
  auto maskTyped = GlyphMask("7|");
  struct Shot {
    const std::string& path;
    const std::vector<std::vector<bool>>& mask;
    int ink;
  } shots[] = {{first, maskCursor, 0}, {refused, maskCursor, 0}, {typed, maskTyped, 15}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.path);
    std::vector<uint8_t> px = ReadShot(s.path);
    ASSERT_EQ(px.size(), 640u * 480);
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < static_cast<int>(s.mask[r].size()); ++col) {
        int want = s.mask[r][col] ? s.ink : 4;
        ASSERT_EQ(px[(kFieldY + r) * 640 + kFieldX + col], want)
            << "at (" << kFieldX + col << ", " << kFieldY + r << ")";
      }
    }
  }
}

// The hot position counts from 1 in the CP437 caption, where ü is a single byte. Position 9 in
// Exit lies past the end, so no letter is highlighted.
TEST_F(InputTest, SelectorBarsShadowAndHotLetter) {
  struct Case {
    const char* caption;  // UTF-8
    int hot;
    bool selected;
  } cases[] = {
      {"Belichten", 1, true},    {"Belichten", 1, false},  {"Flat Field", 4, false},
      {"   Dynamisch", 4, true}, {"    Linear", 5, false}, {"Druckerport LPT 0", 17, true},
      {"Exit", 9, false},        {"Kühlung", 1, true},
  };
  for (const Case& c : cases) {
    StartSession();
    FillColour(1);
    const int x = 130;
    const int y = 92;
    const std::string caption = Cp(c.caption);
    DrawSelector(x, y, c.hot, caption, c.selected);
    const int bar = c.selected ? 2 : 7;
    const std::string row = std::string(c.caption) + (c.selected ? " selected" : " plain");
    // The number of characters before the hot letter, cut to the caption's length. For the 17
    // characters of Druckerport LPT 0 it is 16, which puts the hot letter at 130 + 5 + 8 * 16 =
    // 263.
    const int n = c.hot - 1 < static_cast<int>(caption.size()) ? c.hot - 1 : caption.size();
    ExpectText(x + 5, y + 3, caption.substr(0, n), 0, bar, row + ": before the hot letter");
    if (n < static_cast<int>(caption.size())) {
      ExpectText(x + 5 + 8 * n, y + 3, caption.substr(n, 1), variant.hotKeyColour, bar,
                 row + ": hot letter");
      // With the hot letter last, n + 1 equals the length, for which substr returns an empty
      // string and does not throw.
      ExpectText(x + 5 + 8 * n + 8, y + 3, caption.substr(n + 1), 0, bar, row + ": after");
    }
    // The bar outside the text line.
    for (int bx = x; bx <= x + 150; ++bx) {
      EXPECT_EQ(Pixel(bx, y), bar) << row << " top row x " << bx;
      EXPECT_EQ(Pixel(bx, y + 11), bar) << row << " bottom row x " << bx;
    }
    // The bar covers 151 x 12 pixels. Below it lie three shadow rows, starting at x + 1, x + 2 and
    // x + 3. The three columns at its right start at y, y + 1 and y + 2, so unlike a dialog box's
    // shadow the first one begins level with the top row. The spots with colour 1 are background
    // just outside these steps.
    struct Spot {
      int x, y, want;
    } spots[] = {
        {x, y + 12, 1},       {x + 1, y + 12, 0},   {x + 151, y + 12, 0},  {x + 152, y + 12, 0},
        {x + 153, y + 12, 0}, {x + 1, y + 13, 1},   {x + 2, y + 13, 0},    {x + 152, y + 13, 0},
        {x + 153, y + 13, 0}, {x + 2, y + 14, 1},   {x + 3, y + 14, 0},    {x + 153, y + 14, 0},
        {x + 154, y + 14, 1}, {x + 151, y, 0},      {x + 152, y, 1},       {x + 152, y + 1, 0},
        {x + 153, y + 1, 1},  {x + 153, y + 2, 0},  {x + 150, y + 5, bar}, {x + 154, y + 5, 1},
        {x, y + 15, 1},       {x + 153, y + 15, 1}, {x - 1, y, 1},         {x, y - 1, 1},
    };
    for (const Spot& s : spots) {
      EXPECT_EQ(Pixel(s.x, s.y), s.want) << row << " at (" << s.x << ", " << s.y << ")";
    }
    StopSession();
  }
  // The last case stopped its session, so one is opened again for the end of the test.
  StartSession();
}
