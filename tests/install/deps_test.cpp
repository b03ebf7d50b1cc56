// scripts/install-deps.sh with stand-ins for dpkg, id, sudo and apt-get on
// its PATH: the packages it reads from the build dependencies of
// debian/control, what it runs as root, through sudo, and what it tells a
// user without sudo.
#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

void WriteTool(const std::string& path, const std::string& body) {
  WriteFileText(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
}

// A build dependency list with each form Debian's control files take:
// versions, architectures, build profiles, qualifiers, alternatives,
// comments, continuation lines, the debhelper-compat level and a second
// field; a binary package's Depends that is no build dependency.
const char* kControl =
    "Source: example\n"
    "Maintainer: Someone <someone@example.org>\n"
    "Build-Depends: debhelper-compat (= 13), cmake (>= 3.25),\n"
    " libfoo-dev [amd64 i386] | libbar-dev,\n"
    "# the tests' packages\n"
    " python3:any <!nocheck>,\n"
    " fitsverify <!nocheck>,\n"
    "Build-Depends-Indep: file\n"
    "\n"
    "Package: example\n"
    "Depends: notabuilddep\n";

struct Ran {
  int exitCode;
  std::string out, err;
  std::string log;  // the commands sudo and apt-get were run with, one a line
};

// install-deps.sh, from the tree at source, with stand-ins that say the
// packages of missing are not installed and that the user id is uid.
Ran InstallDeps(const std::string& source, const std::string& uid, bool sudo,
                const std::string& missing) {
  WorkDir dir(false);
  const std::string bin = dir.File("bin/"), ran = dir.File("ran");
  fs::create_directory(bin);
  fs::create_symlink("/usr/bin/env", bin + "env");
  WriteTool(bin + "id", "echo \"$FAKE_UID\"\n");
  WriteTool(bin + "dpkg", "case \" $MISSING \" in *\" $2 \"*) exit 1 ;; esac\n");
  WriteTool(bin + "apt-get",
            "echo \"apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})\" >>" + ran + "\n");
  if (sudo) WriteTool(bin + "sudo", "echo \"sudo $*\" >>" + ran + "\nexec \"$@\"\n");
  RunResult r =
      RunCommand(BASH_EXE, {source + "/scripts/install-deps.sh"}, dir.path(), "",
                 {"PATH=" + bin, "FAKE_UID=" + uid, "MISSING=" + missing, "DEBIAN_FRONTEND="});
  Ran result{r.exitCode, r.out, r.err, ""};
  if (FileExists(ran)) {
    std::vector<uint8_t> bytes = ReadFileBytes(ran);
    result.log.assign(bytes.begin(), bytes.end());
  }
  return result;
}

// A tree of the script and a debian/control of the test's own.
class InstallDepsTree : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tree_.File("scripts"));
    fs::create_directories(tree_.File("debian"));
    fs::copy_file(std::string(TARVO_SOURCE_DIR) + "/scripts/install-deps.sh",
                  tree_.File("scripts/install-deps.sh"));
    WriteFileText(tree_.File("debian/control"), kControl);
  }
  std::string Tree() const { return tree_.path(); }

 private:
  WorkDir tree_{false};
};

TEST_F(InstallDepsTree, InstallsWhatIsMissingAsRootThroughSudoOrSaysWhatToRun) {
  struct Case {
    std::string what;
    std::string uid;
    bool sudo;            // sudo on the PATH
    std::string missing;  // the packages dpkg does not know
    Ran expected;
  };
  const std::string installing = "Installing: fitsverify file\n";
  const std::string update = "apt-get update -qq (DEBIAN_FRONTEND=)\n";
  const std::string install =
      "apt-get install -y -qq fitsverify file (DEBIAN_FRONTEND=noninteractive)\n";
  const std::vector<Case> cases = {
      {"root", "0", false, "fitsverify file", {0, installing, "", update + install}},
      {"a user with sudo",
       "1000",
       true,
       "fitsverify file",
       {0, installing, "",
        "sudo apt-get update -qq\n" + update +
            "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fitsverify file\n" +
            install}},
      {"a user without sudo",
       "1000",
       false,
       "fitsverify file",
       {1, "",
        "install-deps.sh: missing packages: fitsverify file; as root, run: apt-get update && "
        "apt-get install fitsverify file\n",
        ""}},
      {"nothing missing", "1000", false, "", {0, "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ran r = InstallDeps(Tree(), c.uid, c.sudo, c.missing);
    EXPECT_EQ(r.exitCode, c.expected.exitCode) << r.err;
    EXPECT_EQ(r.out, c.expected.out);
    EXPECT_EQ(r.err, c.expected.err);
    EXPECT_EQ(r.log, c.expected.log);
  }
}

TEST_F(InstallDepsTree, ReadsTheBuildDependenciesOfTheControlFile) {
  struct Case {
    std::string missing;  // the packages dpkg does not know
    std::string named;    // those the script names as missing
  };
  const std::vector<Case> cases = {
      {"build-essential debhelper debhelper-compat cmake libfoo-dev libbar-dev python3 fitsverify "
       "file notabuilddep",
       "build-essential debhelper cmake libfoo-dev python3 fitsverify file"},
      {"libfoo-dev", ""},                 // its alternative is there
      {"libbar-dev python3", "python3"},  // the first alternative is there
      {"notabuilddep", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    Ran r = InstallDeps(Tree(), "1000", false, c.missing);
    if (c.named.empty()) {
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.err, "install-deps.sh: missing packages: " + c.named +
                           "; as root, run: apt-get update && apt-get install " + c.named + "\n");
    }
  }
}

TEST(InstallDeps, NamesThePackagesOfTheProjectsOwnControlFile) {
  // Everything missing: the build dependencies, the tests' among them.
  Ran r = InstallDeps(TARVO_SOURCE_DIR, "1000", false,
                      "build-essential debhelper cmake pkgconf libsdl2-dev libgtest-dev xvfb");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_THAT(r.err, testing::StartsWith("install-deps.sh: missing packages: build-essential "
                                         "debhelper cmake pkgconf libsdl2-dev libgtest-dev xvfb;"));
}

}  // namespace
