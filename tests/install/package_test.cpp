// The Debian package: scripts/package.sh builds it with dpkg-buildpackage
// from debian/ and it holds exactly the files the install puts in place and
// Debian's own three, names the libraries' packages and the group a real
// printer port needs; its maintainer is the builder's, taken as Debian's
// tools take it; debian/changelog holds the version and debian/copyright
// the licence.
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "install/installed.h"
#include "tarvo_version.h"

namespace {

using ::testing::HasSubstr;

const std::string kSource = TARVO_SOURCE_DIR;

std::string Field(const std::string& deb, const std::string& field) {
  RunResult r = RunCommand(DPKG_DEB_EXE, {"-f", deb, field}, "/");
  return r.out;
}

// The paths of the files and links in a package, as dpkg-deb -c lists them
// ("MODE OWNER SIZE DATE TIME ./PATH", links "-> TARGET"), sorted.
std::vector<std::string> PackagedFiles(const std::string& deb) {
  RunResult list = RunCommand(DPKG_DEB_EXE, {"-c", deb}, "/");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::vector<std::string> packaged;
  for (const std::string& line : Lines(list.out)) {
    if (line.empty() || line[0] == 'd') continue;
    std::string path = line.substr(line.find(" ./") + 3);
    packaged.push_back(path.substr(0, path.find(" -> ")));
  }
  std::sort(packaged.begin(), packaged.end());
  return packaged;
}

TEST_F(InstalledTest, ThePackageIsBuiltByDebhelperAndHoldsTheInstall) {
  // A builder who hands the package on, without the tests (the suite is
  // running them): dpkg-buildpackage in a work folder of the test's own,
  // with none of the make and debhelper state of a package build this suite
  // may itself be running in.
  WorkDir work(false), out(false);
  RunResult made = RunCommand(
      BASH_EXE, {kSource + "/scripts/package.sh", "--work", work.path(), "--out", out.path()},
      out.path(), "",
      {"DEB_BUILD_OPTIONS=nocheck parallel=4", "DEB_BUILD_PROFILES", "DEBFULLNAME=Ada Observer",
       "DEBEMAIL=ada@example.org", "EMAIL", "MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEOVERRIDES",
       "DH_INTERNAL_OPTIONS", "DH_INTERNAL_OVERRIDE", "DH_INTERNAL_BUILDFLAGS"});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  RunResult arch = RunCommand(DPKG_EXE, {"--print-architecture"}, "/");
  const std::string a = Lines(arch.out).at(0), v = TARVO_VERSION;
  const std::string deb = out.File("tarvo16_" + v + "_" + a + ".deb");
  EXPECT_EQ(Lines(made.out).back(), deb);
  EXPECT_EQ(ListDir(out.path()),
            (std::vector<std::string>{
                "tarvo16-dbgsym_" + v + "_" + a + ".deb", "tarvo16_" + v + ".dsc",
                "tarvo16_" + v + ".tar.xz", "tarvo16_" + v + "_" + a + ".buildinfo",
                "tarvo16_" + v + "_" + a + ".changes", "tarvo16_" + v + "_" + a + ".deb"}));

  // The install's files and those debhelper adds from debian/.
  std::vector<std::string> expected = FilesUnder(Root());
  for (const char* added : {"usr/share/doc/tarvo16/changelog.gz", "usr/share/doc/tarvo16/copyright",
                            "usr/share/lintian/overrides/tarvo16"})
    expected.push_back(added);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(PackagedFiles(deb), expected);

  EXPECT_EQ(Field(deb, "Package"), "tarvo16\n");
  EXPECT_EQ(Field(deb, "Version"), v + "\n");
  EXPECT_EQ(Field(deb, "Section"), "science\n");
  const std::string depends = Field(deb, "Depends");
  for (const char* library : {"libsdl2-2.0-0", "libpng16-16", "libcfitsio", "libindidriver"})
    EXPECT_THAT(depends, HasSubstr(library));
  EXPECT_THAT(Field(deb, "Recommends"), HasSubstr("astrometry-data-tycho2-10-19"));
  const std::string description = Field(deb, "Description");
  EXPECT_THAT(description, HasSubstr("group lp"));
  EXPECT_THAT(description, HasSubstr("ppdev"));
  EXPECT_EQ(Field(deb, "Maintainer"), "Ada Observer <ada@example.org>\n");

  // The debug symbols of every executable, by build id, in a package of
  // their own: three programs, tarvo2fits and the driver, and what dwz found
  // they share.
  const std::vector<std::string> debug =
      PackagedFiles(out.File("tarvo16-dbgsym_" + v + "_" + a + ".deb"));
  size_t byId = 0;
  for (const std::string& f : debug) {
    if (f.rfind("usr/lib/debug/.build-id/", 0) == 0 && f.ends_with(".debug")) byId++;
  }
  EXPECT_EQ(byId, 5u) << testing::PrintToString(debug);
  EXPECT_THAT(debug, testing::Contains("usr/share/doc/tarvo16-dbgsym"));
  EXPECT_THAT(debug, testing::Each(testing::AnyOf(testing::StartsWith("usr/lib/debug/"),
                                                  "usr/share/doc/tarvo16-dbgsym")));
}

TEST(DebianPackage, TheMaintainerComesFromDebfullnameAndDebemail) {
  struct Case {
    std::vector<std::string> env;
    std::string maintainer;  // empty: the Maintainer of debian/control
  };
  const std::vector<Case> cases = {
      {{"DEBFULLNAME=Ada Observer", "DEBEMAIL=ada@example.org", "EMAIL="},
       "Ada Observer <ada@example.org>"},
      {{"DEBFULLNAME=", "DEBEMAIL=Ada Observer <ada@example.org>", "EMAIL="},
       "Ada Observer <ada@example.org>"},
      {{"DEBFULLNAME=Bo Builder", "DEBEMAIL=Ada Observer <ada@example.org>", "EMAIL="},
       "Bo Builder <ada@example.org>"},
      {{"DEBFULLNAME=", "DEBEMAIL=", "EMAIL=ada@example.org"},
       "Tarvo16 developers <ada@example.org>"},
      {{"DEBFULLNAME=Ada Observer", "DEBEMAIL=", "EMAIL="}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env[0] + " " + c.env[1] + " " + c.env[2]);
    RunResult r = RunCommand("/bin/sh", {kSource + "/debian/maintainer.sh"}, "/", "", c.env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.maintainer.empty() ? "" : c.maintainer + "\n");
  }
  // Without an address, the project's own, in the reserved domain .invalid.
  std::vector<uint8_t> bytes = ReadFileBytes(kSource + "/debian/control");
  std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Maintainer: Tarvo16 developers <tarvo16@tarvo16.invalid>"),
            lines.end());
}

TEST(DebianPackage, TheChangelogHoldsTheVersionAndTheCopyrightNamesTheLicence) {
  RunResult log = RunCommand(DPKG_PARSECHANGELOG_EXE,
                             {"-l", kSource + "/debian/changelog", "-S", "Version"}, "/");
  EXPECT_EQ(log.exitCode, 0) << log.err;
  EXPECT_EQ(log.out, TARVO_VERSION "\n");
  std::vector<uint8_t> bytes = ReadFileBytes(kSource + "/debian/copyright");
  std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "License: GPL-3+"), lines.end());
  // The project's LICENSE is the GPL, version 3, as Debian ships it.
  EXPECT_EQ(ReadFileBytes(kSource + "/LICENSE"), ReadFileBytes("/usr/share/common-licenses/GPL-3"));
}

}  // namespace
