// scripts/package.sh on the built tree: its package holds exactly the files
// the install puts in place, and its control file names the libraries'
// packages and the group a real printer port needs.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/installed.h"
#include "tarvo_version.h"

namespace {

using ::testing::HasSubstr;

std::string Field(const std::string& deb, const std::string& field) {
  RunResult r = RunCommand(DPKG_DEB_EXE, {"-f", deb, field}, "/");
  return r.out;
}

// scripts/package.sh on the test's build tree into out, with env added.
RunResult Package(const WorkDir& out, const std::vector<std::string>& env) {
  return RunCommand(BASH_EXE,
                    {std::string(TARVO_SOURCE_DIR) + "/scripts/package.sh", "--build-dir",
                     TARVO_BINARY_DIR, "--out", out.path()},
                    out.path(), "", env);
}

const std::vector<std::string> kNoMaintainer = {"DEBFULLNAME=", "DEBEMAIL=", "EMAIL="};

TEST_F(InstalledTest, ThePackageHoldsTheInstallAndNamesItsDependencies) {
  WorkDir out(false);
  RunResult made = Package(out, kNoMaintainer);
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  RunResult arch = RunCommand(DPKG_EXE, {"--print-architecture"}, "/");
  const std::string deb = out.File("tarvo16_" TARVO_VERSION "_" + Lines(arch.out).at(0) + ".deb");
  EXPECT_EQ(Lines(made.out).back(), deb);
  ASSERT_TRUE(FileExists(deb));

  // dpkg-deb -c lists "MODE OWNER SIZE DATE TIME ./PATH" (links "-> TARGET").
  RunResult list = RunCommand(DPKG_DEB_EXE, {"-c", deb}, "/");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::vector<std::string> packaged;
  for (const std::string& line : Lines(list.out)) {
    if (line.empty() || line[0] == 'd') continue;
    std::string path = line.substr(line.find(" ./") + 3);
    path = path.substr(0, path.find(" -> "));
    packaged.push_back(path);
  }
  std::sort(packaged.begin(), packaged.end());
  EXPECT_EQ(packaged, FilesUnder(Root()));

  EXPECT_EQ(Field(deb, "Package"), "tarvo16\n");
  EXPECT_EQ(Field(deb, "Version"), TARVO_VERSION "\n");
  const std::string depends = Field(deb, "Depends");
  for (const char* library : {"libsdl2-2.0-0", "libpng16-16", "libcfitsio", "libindidriver"})
    EXPECT_THAT(depends, HasSubstr(library));
  const std::string description = Field(deb, "Description");
  EXPECT_THAT(description, HasSubstr("group lp"));
  EXPECT_THAT(description, HasSubstr("ppdev"));
  EXPECT_EQ(Field(deb, "Maintainer"), "Tarvo16 developers <tarvo16@tarvo16.invalid>\n");
}

TEST_F(InstalledTest, ThePackagesMaintainerComesFromDebfullnameAndDebemail) {
  struct Case {
    std::vector<std::string> env;
    std::string maintainer;
  };
  const std::vector<Case> cases = {
      {{"DEBFULLNAME=Ada Observer", "DEBEMAIL=ada@example.org", "EMAIL="},
       "Ada Observer <ada@example.org>"},
      {{"DEBFULLNAME=", "DEBEMAIL=Ada Observer <ada@example.org>", "EMAIL="},
       "Ada Observer <ada@example.org>"},
      {{"DEBFULLNAME=", "DEBEMAIL=", "EMAIL=ada@example.org"},
       "Tarvo16 developers <ada@example.org>"},
  };
  for (const Case& c : cases) {
    WorkDir out(false);
    RunResult made = Package(out, c.env);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    EXPECT_EQ(Field(Lines(made.out).back(), "Maintainer"), c.maintainer + "\n") << c.env[1];
  }
}

TEST_F(InstalledTest, TheChangelogIsAtTheVersionAndTheCopyrightNamesTheLicence) {
  RunResult log =
      RunCommand(DPKG_PARSECHANGELOG_EXE,
                 {"-l", Usr("share/doc/tarvo16/changelog.gz"), "-S", "Version"}, Root());
  EXPECT_EQ(log.exitCode, 0) << log.err;
  EXPECT_EQ(log.out, TARVO_VERSION "\n");
  std::vector<uint8_t> bytes = ReadFileBytes(Usr("share/doc/tarvo16/copyright"));
  std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "License: GPL-3+"), lines.end());
  // The project's LICENSE is the GPL, version 3, as Debian ships it.
  EXPECT_EQ(ReadFileBytes(std::string(TARVO_SOURCE_DIR) + "/LICENSE"),
            ReadFileBytes("/usr/share/common-licenses/GPL-3"));
}

}  // namespace
