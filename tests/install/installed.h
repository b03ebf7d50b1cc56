// The build tree installed with `cmake --install --prefix /usr` into a
// temporary DESTDIR of each test's own, and what the tests of the install
// read from it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"

class InstalledTest : public testing::Test {
 protected:
  void SetUp() override;
  // The DESTDIR, ending in "/".
  const std::string& Root() const { return root_.path(); }
  // An installed file under usr/, e.g. Usr("bin/tarvo16").
  std::string Usr(const std::string& path) const { return root_.path() + "usr/" + path; }

 private:
  WorkDir root_{false};
};

// The regular files and symbolic links under dir, as paths relative to it,
// sorted.
std::vector<std::string> FilesUnder(const std::string& dir);
// The installed executables, in the order the tests table them.
const std::vector<std::string>& InstalledExecutables();
// The lines of text.
std::vector<std::string> Lines(const std::string& text);
