// DOS services: errno to DOS codes, directories, record files written whole
// or not at all, short reads, symbolic links refused, the disk-full fault.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "support/program_fixture.h"

namespace {

// The tests drive DosFile records through create or open, seeks, reads and writes, and close or
// abandon, compare the returned DOS codes, and then look at the work directory itself. A created
// file stays apart from its final name until DosClose, so content is checked before the close and
// the listing after it, where a leftover temporary name would show. The two .PAL files in those
// listings are there before a test writes anything. Restart begins the host again with fault
// options, and it also ends whatever the previous host had open.
class Dos : public HostFixture {};

// The string's length sets the size, so no terminating zero gets into the comparisons with file
// contents.
std::vector<uint8_t> Bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(DosErrors, ErrnoMapsToDosCodes) {
  struct Row {
    const char* name;
    int err, code;
  } rows[] = {
      {"ENOENT", ENOENT, 2},   {"ENOTDIR", ENOTDIR, 3}, {"EMFILE", EMFILE, 4},
      {"ENFILE", ENFILE, 4},   {"EACCES", EACCES, 5},   {"EPERM", EPERM, 5},
      {"EEXIST", EEXIST, 5},   {"EISDIR", EISDIR, 5},   {"ELOOP", ELOOP, 5},
      {"ENOSPC", ENOSPC, 101}, {"EDQUOT", EDQUOT, 101}, {"EROFS", EROFS, 150},
      {"EBADF", EBADF, 103},   {"EIO", EIO, 162},       {"none", 0, 0},
  };
  // Several errno values share one code: a directory in the way, a link loop and an existing name
  // all come out as 5. Zero must stay zero, since callers take 0 as success.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DosErrorFromErrno(row.err), row.code);
  }
}

TEST(DosErrors, Texts) {
  EXPECT_EQ(DosErrorText(2), "file not found");
  EXPECT_EQ(DosErrorText(3), "path not found");
  EXPECT_EQ(DosErrorText(5), "file access denied");
  EXPECT_EQ(DosErrorText(100), "disk read error");
  EXPECT_EQ(DosErrorText(101), "disk write error");
  EXPECT_EQ(DosErrorText(150), "disk is write-protected");
  EXPECT_EQ(DosErrorText(162), "hardware failure");
}

TEST_F(Dos, DirectoriesAreHostPathsEndingInSlash) {
  std::string dir = GetCurrentDir();
  EXPECT_EQ(dir, work->path());
  EXPECT_EQ(MakeDir("SUB"), 0);
  EXPECT_EQ(MakeDir("SUB"), 5);
  // A missing parent gives 3, though mkdir reports ENOENT, which the plain table maps to 2. The
  // directory calls therefore tell a missing path from a missing file.
  EXPECT_EQ(MakeDir("NONE/SUB"), 3);
  EXPECT_EQ(MakeDir(""), 3);
  EXPECT_EQ(ChangeDir("NONE"), 3);
  EXPECT_EQ(ChangeDir("SUB"), 0);
  EXPECT_EQ(GetCurrentDir(), work->path() + "SUB/");
  EXPECT_EQ(ChangeDir("/"), 0);
  EXPECT_EQ(GetCurrentDir(), "/");
  // work->path() already ends in a slash, so this also shows that ChangeDir takes a path in the
  // form GetCurrentDir returns.
  EXPECT_EQ(ChangeDir(work->path()), 0);
}

TEST_F(Dos, OpenErrors) {
  DosFile f;
  EXPECT_EQ(DosOpenRead(f, "MISSING.DAT"), 2);
  // The same ENOENT from the host splits in two here: 2 when only the file is missing, 3 when its
  // directory is.
  EXPECT_EQ(DosOpenRead(f, "NODIR/MISSING.DAT"), 3);
  EXPECT_EQ(DosOpenRead(f, ""), 2);
  MakeDir("D");
  EXPECT_EQ(DosOpenRead(f, "D"), 5);
  EXPECT_EQ(DosCreate(f, "D"), 5);
  EXPECT_EQ(DosCreate(f, "NODIR/NEW.DAT"), 3);
  // Failed opens must leave the record closed, because the calls below rely on fd to answer "not
  // open".
  EXPECT_EQ(f.fd, -1);
  uint8_t b[4];
  EXPECT_EQ(DosRead(f, b, 4), kDosFileNotOpen);
  EXPECT_EQ(DosWrite(f, b, 4), kDosFileNotOpen);
  EXPECT_EQ(DosClose(f), kDosFileNotOpen);
  EXPECT_EQ(DosErase("MISSING.DAT"), 2);
  EXPECT_FALSE(DosFileExists("MISSING.DAT"));
  EXPECT_FALSE(DosFileExists("D"));
}

TEST_F(Dos, WrittenFileAppearsOnlyAtClose) {
  WriteFileBytes("A.DAT", Bytes("old"));
  DosFile f;
  ASSERT_EQ(DosCreate(f, "A.DAT"), 0);
  ASSERT_EQ(DosWrite(f, "new data", 8), 0);
  EXPECT_EQ(ReadFileBytes("A.DAT"), Bytes("old")) << "old content until the close";
  // Offset 4 is the "d" of "new data", so the next four bytes overwrite "data" in place and the
  // length stays 8.
  ASSERT_EQ(DosSeek(f, 4), 0);
  ASSERT_EQ(DosWrite(f, "DATA", 4), 0);
  EXPECT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFileBytes("A.DAT"), Bytes("new DATA"));
  EXPECT_EQ(ListDir(work->path()),
            (std::vector<std::string>{"256GRAYS.PAL", "A.DAT", "STANDARD.PAL"}));
  EXPECT_TRUE(DosFileExists("A.DAT"));
}

TEST_F(Dos, AbandonedOrFailedWriteKeepsTheOldFile) {
  WriteFileBytes("A.DAT", Bytes("old"));
  DosFile f;
  ASSERT_EQ(DosCreate(f, "A.DAT"), 0);
  ASSERT_EQ(DosWrite(f, "partial", 7), 0);
  DosAbandon(f);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(ReadFileBytes("A.DAT"), Bytes("old"));
  EXPECT_EQ(ListDir(work->path()),
            (std::vector<std::string>{"256GRAYS.PAL", "A.DAT", "STANDARD.PAL"}));

  Restart({"--disk-full-after", "10"});
  ASSERT_EQ(DosCreate(f, "A.DAT"), 0);
  EXPECT_EQ(DosWrite(f, "123456", 6), 0);
  // 6 + 4 bytes reach the limit of 10 exactly and still succeed; the eleventh byte is the first to
  // fail.
  EXPECT_EQ(DosWrite(f, "7890", 4), 0);
  EXPECT_EQ(DosWrite(f, "X", 1), kDosDiskWriteError);
  DosAbandon(f);
  EXPECT_EQ(ReadFileBytes("A.DAT"), Bytes("old"));
  EXPECT_EQ(ListDir(work->path()),
            (std::vector<std::string>{"256GRAYS.PAL", "A.DAT", "STANDARD.PAL"}));
}

TEST_F(Dos, HostStopRemovesUnfinishedFiles) {
  DosFile f;
  ASSERT_EQ(DosCreate(f, "B.DAT"), 0);
  ASSERT_EQ(DosWrite(f, "x", 1), 0);
  // The record is deliberately left open: neither B.DAT nor a temporary name may survive the stop.
  Restart({});
  EXPECT_EQ(ListDir(work->path()), (std::vector<std::string>{"256GRAYS.PAL", "STANDARD.PAL"}));
}

TEST_F(Dos, FailedRenameReportsAndLeavesNoTemporaryFile) {
  DosFile f;
  ASSERT_EQ(DosCreate(f, "C.DAT"), 0);
  ASSERT_EQ(DosWrite(f, "x", 1), 0);
  // Something takes the name as a directory before the close.
  ASSERT_EQ(MakeDir("C.DAT"), 0);
  ASSERT_EQ(MakeDir("C.DAT/KEEP"), 0);
  // A file cannot be renamed over a directory; the host's error comes back as 5, and the temporary
  // file must go all the same.
  EXPECT_EQ(DosClose(f), 5);
  EXPECT_EQ(ListDir(work->path()),
            (std::vector<std::string>{"256GRAYS.PAL", "C.DAT", "STANDARD.PAL"}));
}

TEST_F(Dos, NoFollowReplacesASymbolicLinkAndKeepsItsTarget) {
  WriteFileBytes("TARGET", Bytes("keep"));
  ASSERT_EQ(symlink("TARGET", "BOXA.$$$"), 0);
  DosFile f;
  ASSERT_EQ(DosCreate(f, "BOXA.$$$", true), 0);
  ASSERT_EQ(DosWrite(f, "box", 3), 0);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFileBytes("TARGET"), Bytes("keep"));
  struct stat st {};
  // lstat looks at the name itself. stat would follow a surviving link to TARGET and report a
  // regular file too.
  ASSERT_EQ(lstat("BOXA.$$$", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFileBytes("BOXA.$$$"), Bytes("box"));
}

TEST_F(Dos, WithoutNoFollowALinkIsWrittenThrough) {
  WriteFileBytes("TARGET", Bytes("old"));
  ASSERT_EQ(symlink("TARGET", "LINK"), 0);
  DosFile f;
  ASSERT_EQ(DosCreate(f, "LINK"), 0);
  ASSERT_EQ(DosWrite(f, "new", 3), 0);
  ASSERT_EQ(DosClose(f), 0);
  EXPECT_EQ(ReadFileBytes("TARGET"), Bytes("new"));
  struct stat st {};
  ASSERT_EQ(lstat("LINK", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Dos, WriteProtectFaultFailsTheFirstCreations) {
  Restart({"--write-protect", "2"});
  DosFile f;
  EXPECT_EQ(DosCreate(f, "W.DAT"), kDosWriteProtected);
  EXPECT_EQ(DosCreate(f, "W.DAT"), kDosWriteProtected);
  // The two refused creations use up the fault count, and the same record can then be used for a
  // good one.
  ASSERT_EQ(DosCreate(f, "W.DAT"), 0);
  EXPECT_EQ(DosClose(f), 0);
  EXPECT_TRUE(DosFileExists("W.DAT"));
}

TEST_F(Dos, ShortReadGivesError100AndTheBytesGot) {
  WriteFileBytes("R.DAT", Bytes("abcdefghij"));
  DosFile f;
  ASSERT_EQ(DosOpenRead(f, "R.DAT"), 0);
  char buffer[8] = {};
  // 99 is a value no read here can give, so it shows that DosRead stores the count.
  uint32_t got = 99;
  EXPECT_EQ(DosRead(f, buffer, 4, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Four of the ten bytes are gone, so a request for 8 gets the remaining 6 along with the error.
  EXPECT_EQ(DosRead(f, buffer, 8, &got), kDosDiskReadError);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buffer, 6), "efghij");
  // The short read does not stick: after a seek the file reads normally again.
  EXPECT_EQ(DosSeek(f, 2), 0);
  EXPECT_EQ(DosRead(f, buffer, 2), 0);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  EXPECT_EQ(DosWrite(f, "x", 1), 105);  // not open for output
  EXPECT_EQ(DosClose(f), 0);
  EXPECT_EQ(DosErase("R.DAT"), 0);
  EXPECT_FALSE(DosFileExists("R.DAT"));
}

}  // namespace
