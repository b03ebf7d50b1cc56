// scripts/install-deps.sh with stand-ins for dpkg, id, sudo and apt-get on
// its PATH: what it runs as root, through sudo, and what it tells a user
// without sudo.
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

TEST(InstallDeps, InstallsWhatIsMissingAsRootThroughSudoOrSaysWhatToRun) {
  struct Case {
    std::string what;
    std::string uid;
    bool sudo;            // sudo on the PATH
    std::string missing;  // the packages dpkg does not know
    int exitCode;
    std::string out, err;
    std::string ran;  // the commands sudo and apt-get were run with, one a line
  };
  const std::string installing = "Installing: fitsverify file\n";
  const std::string update = "apt-get update -qq (DEBIAN_FRONTEND=)\n";
  const std::string install =
      "apt-get install -y -qq fitsverify file (DEBIAN_FRONTEND=noninteractive)\n";
  const std::vector<Case> cases = {
      {"root", "0", false, "fitsverify file", 0, installing, "", update + install},
      {"a user with sudo", "1000", true, "fitsverify file", 0, installing, "",
       "sudo apt-get update -qq\n" + update +
           "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq fitsverify file\n" +
           install},
      {"a user without sudo", "1000", false, "fitsverify file", 1, "",
       "install-deps.sh: missing packages: fitsverify file; as root, run: apt-get update && "
       "apt-get install fitsverify file\n",
       ""},
      {"nothing missing", "1000", false, "", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir(false);
    const std::string bin = dir.File("bin/"), ran = dir.File("ran");
    fs::create_directory(bin);
    fs::create_symlink("/usr/bin/env", bin + "env");
    WriteTool(bin + "id", "echo \"$FAKE_UID\"\n");
    WriteTool(bin + "dpkg", "case \" $MISSING \" in *\" $2 \"*) exit 1 ;; esac\n");
    WriteTool(bin + "apt-get",
              "echo \"apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})\" >>" + ran + "\n");
    if (c.sudo) WriteTool(bin + "sudo", "echo \"sudo $*\" >>" + ran + "\nexec \"$@\"\n");
    RunResult r = RunCommand(
        BASH_EXE, {std::string(TARVO_SOURCE_DIR) + "/scripts/install-deps.sh"}, dir.path(), "",
        {"PATH=" + bin, "FAKE_UID=" + c.uid, "MISSING=" + c.missing, "DEBIAN_FRONTEND="});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    std::string log;
    if (FileExists(ran)) {
      std::vector<uint8_t> bytes = ReadFileBytes(ran);
      log.assign(bytes.begin(), bytes.end());
    }
    EXPECT_EQ(log, c.ran);
  }
}

}  // namespace
