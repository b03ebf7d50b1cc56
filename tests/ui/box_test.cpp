// Dialog boxes: the body and its stepped shadow, pixel-exact restore in both
// save modes, the temporary box file (its place, records and lifetime), and
// the run-time error stop when the box file cannot be written or read.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ui/ui.h"
#include "ui/ui_session.h"

using namespace uitest;
namespace fs = std::filesystem;

namespace {

// The size covers the body and its shadow, so the body ends three pixels inside the far edges. The
// letter goes to both OpenBox and CloseBox and becomes the last letter of the file name, as in
// BOXK.$$$.
struct Rect {
  const char* name;
  int x, y, w, h;
  char letter;
};

// The boxes the dialogs open.
const Rect kBoxes[] = {
    {"focus notice", 10, 70, 182, 32, 'F'},  {"resolution", 250, 200, 252, 102, 'F'},
    {"series", 50, 300, 212, 102, 'K'},      {"overwrite", 250, 200, 202, 62, 'K'},
    {"file name", 250, 200, 202, 102, 'S'},  {"warning", 250, 200, 302, 122, 'S'},
    {"calibration", 50, 300, 252, 102, 'M'}, {"directory", 150, 200, 352, 62, 'V'},
    {"site", 100, 200, 302, 82, 'J'},        {"comments", 100, 200, 502, 42, 'Z'},
};

// What a box leaves at column c, row r of its rectangle (0-based) over a
// background colour: the shadow rows and columns, each starting one pixel
// further in, the body, or the background in the two staircase corners.
int BoxPixel(int c, int r, int w, int h, int background) {
  // The shadow is tested before the body because its first row and column, h - 3 and w - 3, also
  // meet the body's condition further down. In a 302 x 122 box, column 299 is body at row 0 and
  // shadow from row 1 on, while column 300 is still background at row 1.
  if (r == h - 3 && c >= 1 && c <= w - 3) return 0;
  if (r == h - 2 && c >= 2 && c <= w - 2) return 0;
  if (r == h - 1 && c >= 3 && c <= w - 1) return 0;
  if (c == w - 3 && r >= 1 && r <= h - 3) return 0;
  if (c == w - 2 && r >= 2 && r <= h - 2) return 0;
  if (c == w - 1 && r >= 3 && r <= h - 1) return 0;
  if (c <= w - 3 && r <= h - 3) return 4;
  return background;
}

// A file that cannot be opened reads as an empty string, so callers notice it by the size or the
// content they compare.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BoxTest : public UiSession {
 protected:
  // A run with the default settings, whose start and work directory is the
  // test directory.
  void Start(std::vector<std::string> options = {}) {
    StartRun(
        {.clock = "2024-01-01 22:00:00", .options = options, .graphics = true, .settings = true});
  }
  fs::path dir_{fs::path(work->path()).parent_path()};  // the work directory
};

}  // namespace

TEST_F(BoxTest, BodyAndShadowArePixelExact) {
  Start();
  for (const Rect& b : kBoxes) {
    SCOPED_TRACE(b.name);
    FillColour(9);
    BoxSave save = OpenBox(b.x, b.y, b.w, b.h, b.letter);
    EXPECT_EQ(save.saveMode, 'M');
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        bool inside = x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
        int want = inside ? BoxPixel(x - b.x, y - b.y, b.w, b.h, 9) : 9;
        if (Pixel(x, y) != want && wrong++ < 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << Pixel(x, y) << ", expected "
                        << want;
        }
      }
    }
    CloseBox(b.x, b.y, b.w, b.h, save, b.letter);
  }
}

// Fixed coordinates check the staircase independently of BoxPixel, so an error in that formula
// cannot hide here. The box spans columns 250 to 551 and rows 200 to 321, and its body ends at
// column 549 and row 319.
TEST_F(BoxTest, StaircaseCornersOfTheLargestBox) {
  Start();
  FillColour(9);
  BoxSave save = OpenBox(250, 200, 302, 122, 'D');
  struct Spot {
    int x, y, want;
  } spots[] = {
      {250, 200, 4}, {549, 200, 4}, {550, 200, 9}, {551, 200, 9}, {549, 201, 0},
      {550, 202, 0}, {551, 203, 0}, {551, 202, 9}, {250, 319, 4}, {251, 319, 0},
      {250, 320, 9}, {251, 320, 9}, {252, 320, 0}, {252, 321, 9}, {253, 321, 0},
      {551, 321, 0}, {548, 318, 4}, {549, 319, 0}, {546, 319, 0}, {546, 318, 4},
  };
  for (const Spot& s : spots) {
    EXPECT_EQ(Pixel(s.x, s.y), s.want) << "(" << s.x << ", " << s.y << ")";
  }
  CloseBox(250, 200, 302, 122, save, 'D');
}

TEST_F(BoxTest, OpenThenCloseRestoresTheScreenFromTheHeap) {
  Start();
  for (const Rect& b : kBoxes) {
    SCOPED_TRACE(b.name);
    FillPattern();
    const std::vector<uint8_t> before = Screen();
    const int32_t heapBefore = HeapMemAvail();
    BoxSave save = OpenBox(b.x, b.y, b.w, b.h, b.letter);
    EXPECT_EQ(save.saveMode, 'M');
    EXPECT_EQ(save.imageSize, b.w * b.h + 4);
    EXPECT_EQ(HeapMemAvail(), heapBefore - (b.w * b.h + 4));
    EXPECT_TRUE(fs::is_empty(dir_)) << "no file with enough heap";
    CloseBox(b.x, b.y, b.w, b.h, save, b.letter);
    EXPECT_EQ(Screen(), before);
    EXPECT_EQ(HeapMemAvail(), heapBefore);
  }
}

TEST_F(BoxTest, OpenThenCloseRestoresTheScreenFromTheFile) {
  Start({"--heap", "1000"});
  for (const Rect& b : kBoxes) {
    SCOPED_TRACE(b.name);
    FillPattern();
    const std::vector<uint8_t> before = Screen();
    const fs::path file = dir_ / (std::string("BOX") + b.letter + ".$$$");
    BoxSave save = OpenBox(b.x, b.y, b.w, b.h, b.letter);
    EXPECT_EQ(save.saveMode, 'F');
    ASSERT_TRUE(fs::exists(file));
    std::string bytes = ReadFile(file);
    ASSERT_EQ(bytes.size(), size_t(b.h) * 640);
    // Record r, byte j: pixel (x + j, y + r) of the screen before the box.
    for (int r = 0; r < b.h; r += 7) {
      for (int j = 0; j < b.w; j += 5) {
        ASSERT_EQ(uint8_t(bytes[r * 640 + j]), before[(b.y + r) * 640 + b.x + j])
            << "record " << r + 1 << ", byte " << j + 1;
      }
    }
    CloseBox(b.x, b.y, b.w, b.h, save, b.letter);
    EXPECT_FALSE(fs::exists(file)) << "deleted at close";
    EXPECT_EQ(Screen(), before);
    EXPECT_TRUE(fs::is_empty(dir_));
  }
  EXPECT_EQ(HeapMemAvail(), 1000);
}

TEST_F(BoxTest, FileModeStartsOneByteShortOfTheImage) {
  // 202 x 62 + 4 = 12528 bytes.
  Start({"--heap", "12528"});
  FillPattern();
  BoxSave save = OpenBox(250, 200, 202, 62, 'K');
  EXPECT_EQ(save.saveMode, 'M');
  CloseBox(250, 200, 202, 62, save, 'K');
  // The heap size is set at the start of a run, so the second half needs a run of its own.
  StopSession();

  Start({"--heap", "12527"});
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  save = OpenBox(250, 200, 202, 62, 'K');
  EXPECT_EQ(save.saveMode, 'F');
  EXPECT_TRUE(fs::exists(dir_ / "BOXK.$$$"));
  CloseBox(250, 200, 202, 62, save, 'K');
  EXPECT_EQ(Screen(), before);
}

TEST_F(BoxTest, BoxFilesStayInTheStartDirectoryWhenTheWorkDirectoryChanges) {
  Start({"--heap", "1000"});
  // This local name hides the fixture's work member for the rest of the test.
  const fs::path work = dir_ / "data";
  fs::create_directories(work);
  state.shell.workDirectory.Assign(work.string() + "/");
  BoxSave save = OpenBox(250, 200, 202, 102, 'S');
  EXPECT_TRUE(fs::exists(dir_ / "BOXS.$$$"));
  EXPECT_TRUE(fs::is_empty(work));
  CloseBox(250, 200, 202, 102, save, 'S');
  EXPECT_FALSE(fs::exists(dir_ / "BOXS.$$$"));
}

// The three heaps give both boxes in memory, both in files, and one of each: of 40000 bytes the
// outer box takes 25708, and the 14292 left are too few for the inner one's 20608. The boxes
// overlap at columns 250 to 301 and rows 300 and 301, so the inner image holds part of the outer
// box and has to be put back first.
TEST_F(BoxTest, NestedBoxesInBothModesRestoreLastOpenedFirstClosed) {
  for (const char* heap : {"655360", "1000", "40000"}) {
    Start({"--heap", heap});
    FillPattern();
    const std::vector<uint8_t> before = Screen();
    BoxSave outer = OpenBox(50, 300, 252, 102, 'M');
    const std::vector<uint8_t> withOuter = Screen();
    BoxSave inner = OpenBox(250, 200, 202, 102, 'S');
    CloseBox(250, 200, 202, 102, inner, 'S');
    EXPECT_EQ(Screen(), withOuter) << "heap " << heap;
    CloseBox(50, 300, 252, 102, outer, 'M');
    EXPECT_EQ(Screen(), before) << "heap " << heap;
    EXPECT_TRUE(fs::is_empty(dir_)) << "heap " << heap;
    StopSession();
  }
  // The loop leaves its last run stopped, so one is started again and the test ends with a run
  // open, as the others do.
  Start();
}

TEST_F(BoxTest, AStaleBoxFileIsOverwritten) {
  Start({"--heap", "1000"});
  // The stale file is longer than the 65280 bytes of the new one, so the size check shows that the
  // old tail is gone. The unnamed stream closes at the end of this statement, before OpenBox runs.
  std::ofstream(dir_ / "BOXS.$$$") << std::string(100000, 'x');
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  BoxSave save = OpenBox(250, 200, 202, 102, 'S');
  EXPECT_EQ(fs::file_size(dir_ / "BOXS.$$$"), 102u * 640);
  CloseBox(250, 200, 202, 102, save, 'S');
  EXPECT_EQ(Screen(), before);
  EXPECT_FALSE(fs::exists(dir_ / "BOXS.$$$"));
}

TEST_F(BoxTest, ASymlinkInPlaceOfTheBoxFileIsNeverWrittenThrough) {
  Start({"--heap", "1000"});
  const fs::path target = dir_ / "precious.dat";
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, dir_ / "BOXS.$$$");
  FillPattern();
  const std::vector<uint8_t> before = Screen();
  BoxSave save = OpenBox(250, 200, 202, 102, 'S');
  EXPECT_EQ(save.saveMode, 'F');
  EXPECT_EQ(ReadFile(target), "keep me");
  EXPECT_FALSE(fs::is_symlink(dir_ / "BOXS.$$$")) << "the link is replaced by the box file";
  EXPECT_EQ(fs::file_size(dir_ / "BOXS.$$$"), 102u * 640);
  CloseBox(250, 200, 202, 102, save, 'S');
  EXPECT_EQ(Screen(), before);
  EXPECT_EQ(ReadFile(target), "keep me");
  // symlink_status looks at the name itself; a plain exists would follow a link to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "BOXS.$$$")));
}

TEST_F(BoxTest, BoxFileThatCannotBeCreatedEndsWithTheIoError) {
  Start({"--heap", "1000"});
  state.shell.startDirectory.Assign(dir_.string() + "/missing/");
  // The value -1 stays if no ProgramExit is thrown, so a call that returns normally fails the
  // check too. The next two tests rely on the same.
  int code = -1;
  try {
    OpenBox(250, 200, 202, 102, 'S');
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, kDosPathNotFound) << "the directory does not exist";
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(BoxTest, BoxFileMissingAtCloseEndsWithTheIoError) {
  Start({"--heap", "1000"});
  BoxSave save = OpenBox(250, 200, 202, 102, 'S');
  fs::remove(dir_ / "BOXS.$$$");
  int code = -1;
  try {
    CloseBox(250, 200, 202, 102, save, 'S');
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 2) << "file not found";
}

TEST_F(BoxTest, ShortBoxFileEndsWithTheIoError) {
  Start({"--heap", "1000"});
  BoxSave save = OpenBox(250, 200, 202, 102, 'S');
  // Leaves 50 whole records and ten bytes of the 51st, so the read fails partway through the
  // restore.
  fs::resize_file(dir_ / "BOXS.$$$", 50 * 640 + 10);
  int code = -1;
  try {
    CloseBox(250, 200, 202, 102, save, 'S');
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 100) << "short read";
}

TEST_F(BoxTest, BoxesTooSmallForTheirShadowDrawOnlyInside) {
  Start();
  struct Case {
    int w, h;
  } cases[] = {{0, 10}, {10, 0}, {-5, 10}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {3, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    FillColour(9);
    const std::vector<uint8_t> before = Screen();
    BoxSave save = OpenBox(100, 100, c.w, c.h, 'S');
    for (int y = 90; y < 120; ++y) {
      for (int x = 90; x < 120; ++x) {
        bool inside = x >= 100 && x < 100 + c.w && y >= 100 && y < 100 + c.h;
        if (!inside) {
          ASSERT_EQ(Pixel(x, y), 9) << "at (" << x << ", " << y << ")";
        }
      }
    }
    CloseBox(100, 100, c.w, c.h, save, 'S');
    EXPECT_EQ(Screen(), before);
  }
}
