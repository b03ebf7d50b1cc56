// scripts/package.sh on the built tree: its package holds exactly the files
// the install puts in place, and its control file names the libraries'
// packages and the group a real printer port needs.
#include <filesystem>
#include <string>
#include <vector>

#include "install/installed.h"
#include "tarvo_version.h"

namespace {

std::string Field(const std::string& deb, const std::string& field) {
  RunResult r = RunCommand(DPKG_DEB_EXE, {"-f", deb, field}, "/");
  return r.out;
}

TEST_F(InstalledTest, ThePackageHoldsTheInstallAndNamesItsDependencies) {
  WorkDir out(false);
  RunResult made = RunCommand(BASH_EXE,
                              {std::string(TARVO_SOURCE_DIR) + "/scripts/package.sh", "--build-dir",
                               TARVO_BINARY_DIR, "--out", out.path()},
                              out.path());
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
    EXPECT_NE(depends.find(library), std::string::npos) << library << " in " << depends;
  const std::string description = Field(deb, "Description");
  EXPECT_NE(description.find("group lp"), std::string::npos) << description;
  EXPECT_NE(description.find("ppdev"), std::string::npos) << description;
}

}  // namespace
