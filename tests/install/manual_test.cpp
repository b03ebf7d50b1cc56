// The installed manual pages: each renders without a warning, names the
// project's version and holds every option its program's --help lists.
#include <gmock/gmock.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "install/installed.h"
#include "tarvo_version.h"

namespace {

using ::testing::HasSubstr;

// The page rendered by man, with the environment's locale.
RunResult Render(const std::string& page, const std::string& locale) {
  return RunCommand(MAN_EXE, {"--warnings", "-l", page}, "/", "",
                    {"LC_ALL=" + locale, "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
}

TEST_F(InstalledTest, TheManualPagesRenderWithoutWarnings) {
  for (const std::string& name : InstalledExecutables()) {
    SCOPED_TRACE(name);
    for (const char* locale : {"C", "C.UTF-8"}) {
      RunResult r = Render(Usr("share/man/man1/" + name + ".1.gz"), locale);
      EXPECT_EQ(r.exitCode, 0) << locale;
      EXPECT_EQ(r.err, "") << locale;
      for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "SEE ALSO"})
        EXPECT_THAT(r.out, HasSubstr("\n" + std::string(section) + "\n")) << section;
      EXPECT_THAT(r.out, HasSubstr("Tarvo16 " TARVO_VERSION));
    }
  }
}

TEST_F(InstalledTest, EveryOptionOfHelpIsInTheManualPage) {
  const std::regex option(R"(^ +(--[a-z][a-z0-9-]*))");
  for (const std::string& name : InstalledExecutables()) {
    SCOPED_TRACE(name);
    if (name == "indi_tarvo16_ccd") continue;  // it has no --help of its own
    RunResult help = RunCommand(Usr("bin/" + name), {"--help"}, Root());
    ASSERT_EQ(help.exitCode, 0);
    std::set<std::string> options;
    for (const std::string& line : Lines(help.out)) {
      std::smatch m;
      if (std::regex_search(line, m, option)) options.insert(m[1]);
    }
    EXPECT_GE(options.size(), 4u);
    EXPECT_TRUE(options.count("--help") && options.count("--version"));
    RunResult page = Render(Usr("share/man/man1/" + name + ".1.gz"), "C");
    for (const std::string& o : options) EXPECT_THAT(page.out, HasSubstr(o));
  }
}

// The programs' pages also carry what --help leaves out: the camera
// options, the files and the exit codes.
TEST_F(InstalledTest, TheProgramsPagesHoldTheCameraOptionsFilesAndExitCodes) {
  for (const char* name : {"TRSVGA16", "TROAK16", "TARVO16"}) {
    RunResult page = Render(Usr(std::string("share/man/man1/") + name + ".1.gz"), "C");
    for (const char* text :
         {"\nCAMERA OPTIONS\n", "\nEXIT STATUS\n", "--camera ppdev", "STANDARD.PAL", "TRSVGA16.CFG",
          "group lp", "model=16|16SC", "fault=absent"})
      EXPECT_THAT(page.out, HasSubstr(text));
  }
}

}  // namespace
