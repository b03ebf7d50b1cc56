// The temporary install of the tests of the install.
#include "install/installed.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

// DESTDIR is put in front of the /usr prefix, so the files land where Usr() looks for them. A
// failed install ends SetUp with a fatal failure, and the test body is then not run.
void InstalledTest::SetUp() {
  RunResult r = RunCommand(TARVO_CMAKE_EXE, {"--install", TARVO_BINARY_DIR, "--prefix", "/usr"},
                           Root(), "", {"DESTDIR=" + Root()});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
}

std::vector<std::string> FilesUnder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_symlink() || entry.is_regular_file())
      files.push_back(fs::relative(entry.path(), dir).string());
  }
  // The directory iterator promises no order; sorting lets the list be compared with another
  // sorted one.
  std::sort(files.begin(), files.end());
  return files;
}

const std::vector<std::string>& InstalledExecutables() {
  static const std::vector<std::string> names = {"TRSVGA16",   "TROAK16", "TARVO16",
                                                 "tarvo2fits", "tarvo16", "indi_tarvo16_ccd"};
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A newline at the end adds no empty line, but blank lines inside are kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
