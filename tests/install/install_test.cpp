// The installed system run from a temporary DESTDIR: every file in its
// folder, the version of every program and of the driver, the launcher's
// sessions in a fresh data directory and its refusals, tarvo2fits on the
// picture the session took.
#include <indibase.h>
#include <lilxml.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "install/installed.h"
#include "tarvo_version.h"
#include "tests/indi/indi_server.h"

namespace {

namespace fs = std::filesystem;

// Runs the installed launcher, programs and driver as child processes and checks exit codes, exact
// output and the files left behind. The tests reach the installed tree through Usr() and Root() of
// their fixture, and those that write files do so in a scratch directory of their own. SaveScript
// supplies the scripted session that several launcher tests run, and expected texts carry an "@"
// that is replaced by the real path just before comparing. One test moves installed files aside
// and must put them back before its next case.
const std::string kVersion = TARVO_VERSION;

TEST_F(InstalledTest, PutsEveryFileInItsFolder) {
  for (const std::string& name : InstalledExecutables()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(fs::status(Usr("bin/" + name)).permissions() & fs::perms::others_exec,
              fs::perms::others_exec);
  }
  const std::vector<std::string> files = {
      "share/tarvo16/STANDARD.PAL",         "share/tarvo16/256GRAYS.PAL",
      "share/indi/indi_tarvo16_ccd.xml",    "share/doc/tarvo16/guide.md",
      "share/doc/tarvo16/camera.md",        "share/doc/tarvo16/images/start.png",
      "share/applications/tarvo16.desktop", "share/icons/hicolor/scalable/apps/tarvo16.svg",
  };
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    // A missing path gives false here and does not throw, so the loop goes on and reports each
    // absent file by its trace.
    EXPECT_TRUE(fs::is_regular_file(Usr(f)));
  }
  for (const std::string& name : InstalledExecutables()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(fs::is_regular_file(Usr("share/man/man1/" + name + ".1.gz")));
  }
  // The palettes are those the build wrote.
  for (const char* pal : {"STANDARD.PAL", "256GRAYS.PAL"}) {
    // The comparison is byte for byte, so a palette that was shortened or converted on its way
    // into the installed tree fails even though the file exists.
    EXPECT_EQ(ReadFileBytes(Usr(std::string("share/tarvo16/") + pal)),
              ReadFileBytes(std::string(TARVO_DATA_DIR) + "/" + pal));
  }
}

TEST_F(InstalledTest, TheDriverFileListsTheCameraUnderCcdsWithTheVersion) {
  // The parser object has to outlive the reading. The element tree that readXMLFile returns is a
  // separate allocation with its own release at the end.
  LilXML* lp = newLilXML();
  char errmsg[MAXRBUF] = "";
  FILE* f = std::fopen(Usr("share/indi/indi_tarvo16_ccd.xml").c_str(), "r");
  ASSERT_NE(f, nullptr);
  XMLEle* root = readXMLFile(f, lp, errmsg);
  // Closed before root is checked: a failing ASSERT returns from the test at once and would leave
  // the file open.
  std::fclose(f);
  ASSERT_NE(root, nullptr) << errmsg;
  // The 1 restarts the walk at the first child, so this takes the first group of the file and,
  // below, the first device in that group. A group put before it would change what the test looks
  // at.
  XMLEle* group = nextXMLEle(root, 1);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(findXMLAttValu(group, "group"), "CCDs");
  XMLEle* device = nextXMLEle(group, 1);
  ASSERT_NE(device, nullptr);
  XMLEle* driver = findXMLEle(device, "driver");
  XMLEle* version = findXMLEle(device, "version");
  ASSERT_NE(driver, nullptr);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(pcdataXMLEle(driver), "indi_tarvo16_ccd");
  // EXPECT_EQ compares text here because kVersion is a std::string. The line above has two plain C
  // strings and needs EXPECT_STREQ, since EXPECT_EQ would compare their addresses.
  EXPECT_EQ(pcdataXMLEle(version), kVersion);
  // The attribute and text pointers used above point into this tree, so it is freed after the last
  // check.
  delXMLEle(root);
  delLilXML(lp);
}

TEST_F(InstalledTest, TheDesktopEntryIsValidAndStartsEachBuildThroughTheLauncher) {
  const std::string entry = Usr("share/applications/tarvo16.desktop");
  RunResult r = RunCommand(DESKTOP_FILE_VALIDATE_EXE, {entry}, Root());
  EXPECT_EQ(r.exitCode, 0);
  // Output is checked besides the exit code, so a remark from the validator that still ends with 0
  // fails the test too.
  EXPECT_EQ(r.out + r.err, "");
  std::vector<uint8_t> bytes = ReadFileBytes(entry);
  std::vector<std::string> lines = Lines(std::string(bytes.begin(), bytes.end()));
  for (const char* line : {"Exec=tarvo16", "Icon=tarvo16", "Exec=tarvo16 --build TROAK16",
                           "Exec=tarvo16 --build TARVO16"}) {
    // Whole lines are compared: "Exec=tarvo16 --build TROAK16" does not count as the plain
    // "Exec=tarvo16", which must stand on a line of its own.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(InstalledTest, EveryProgramAnswersItsVersion) {
  for (const std::string& name : InstalledExecutables()) {
    SCOPED_TRACE(name);
    if (name == "indi_tarvo16_ccd") continue;  // it reports it in DRIVER_INFO, below
    RunResult r = RunCommand(Usr("bin/" + name), {"--version"}, Root());
    EXPECT_EQ(r.exitCode, 0);
    // The whole output is compared, so each program must print its own installed file name, one
    // space, the version and a single newline, and nothing else.
    EXPECT_EQ(r.out, name + " " + kVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(InstalledTest, TheDriverReportsTheVersionInDriverInfo) {
  IndiServer server({Usr("bin/indi_tarvo16_ccd")});
  ASSERT_TRUE(server.Started()) << server.Error() << server.Log();
  // Asks the running server for one element of DRIVER_INFO. The option -1 makes the tool print the
  // bare value, and the trailing newlines are cut so that the result compares directly with the
  // expected text.
  auto get = [&](const std::string& element) {
    std::string out;
    RunTool({INDI_GETPROP_EXE, "-h", kServerHost, "-p", std::to_string(server.Port()), "-t", "5",
             "-1", "Tarvo16 CCD.DRIVER_INFO." + element},
            out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  };
  EXPECT_EQ(get("DRIVER_VERSION"), kVersion) << server.Log();
  EXPECT_EQ(get("DRIVER_EXEC"), "indi_tarvo16_ccd");
}

// Expose, save as NAME and exit.
std::string SaveScript(const std::string& name) {
  // The name is typed between the save key and Enter, so it must be what the program's prompt
  // accepts: "M42.AST" gives the line "type M42.AST". The waits keep the exposure apart from the
  // save, and the save from the exit.
  return "wait 500\nkey B\nwait 3000\nkey S\nwait 300\ntype " + name +
         "\nkey Enter\nwait 1500\nkey X\n";
}

TEST_F(InstalledTest, TheLauncherPreparesTheDataDirectoryAndKeepsTheUsersFiles) {
  WorkDir scratch(false);  // the scripts, and the directory the launcher starts in
  // The test makes neither home/ nor home/data/, so the launcher has to create both levels.
  const std::string data = scratch.File("home/data/");
  // The list ends in "--script" on purpose: each start appends the path of its own script directly
  // after it.
  const std::vector<std::string> session = {"--headless", "--clock", "2024-01-15 21:30:00",
                                            "--script"};
  // The first start makes the directory, copies the palettes and runs
  // TRSVGA16 there.
  WriteFileText(scratch.File("one.txt"), SaveScript("M42.AST"));
  // What stands before "--" is for the launcher, what follows goes to the program. The second
  // start has no launcher options and passes the session without the separator.
  std::vector<std::string> args = {"--data-dir", data, "--"};
  args.insert(args.end(), session.begin(), session.end());
  args.push_back(scratch.File("one.txt"));
  RunResult first = RunCommand(Usr("bin/tarvo16"), args, scratch.path());
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The listing must match exactly, so a stray file in the data directory fails as surely as a
  // missing one.
  EXPECT_EQ(ListDir(data), WithPalettes({"M42.AST", "TRSVGA16.CFG"}));
  for (const char* pal : {"STANDARD.PAL", "256GRAYS.PAL"})
    EXPECT_EQ(ReadFileBytes(data + pal), ReadFileBytes(Usr(std::string("share/tarvo16/") + pal)));
  EXPECT_EQ(ReadFileBytes(data + "M42.AST").size(), 371712u);

  // The user's own palette (the grey ramp as the false-colour palette) and
  // the first picture stay as they are on the second start, which finds
  // the directory through TARVO16_DATA_DIR.
  std::vector<uint8_t> own = ReadFileBytes(data + "256GRAYS.PAL");
  // Replacing STANDARD.PAL with other contents makes a second copying of the palettes visible: the
  // file would no longer equal own after the next start.
  WriteFileBytes(data + "STANDARD.PAL", own);
  // Read before the second session, which saves under another name, so the later comparison shows
  // whether the first picture was touched.
  std::vector<uint8_t> picture = ReadFileBytes(data + "M42.AST");
  WriteFileText(scratch.File("two.txt"), SaveScript("M43.AST"));
  args = session;
  args.push_back(scratch.File("two.txt"));
  RunResult second =
      RunCommand(Usr("bin/tarvo16"), args, scratch.path(), "", {"TARVO16_DATA_DIR=" + data});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(ListDir(data), WithPalettes({"M42.AST", "M43.AST", "TRSVGA16.CFG"}));
  EXPECT_EQ(ReadFileBytes(data + "STANDARD.PAL"), own);
  EXPECT_EQ(ReadFileBytes(data + "M42.AST"), picture);

  // The installed tarvo2fits converts the picture.
  RunResult fits = RunCommand(Usr("bin/tarvo2fits"), {"--quiet", "M42.AST"}, data);
  ASSERT_EQ(fits.exitCode, 0) << fits.err;
  std::vector<uint8_t> header = ReadFileBytes(data + "M42.fits");
  ASSERT_EQ(header.size() % 2880, 0u);
  // An empty file would pass the check for whole 2880-byte FITS blocks, as 0 % 2880 is 0. Together
  // the two checks also guarantee the 30 bytes read next.
  ASSERT_GT(header.size(), 0u);
  EXPECT_EQ(std::string(header.begin(), header.begin() + 30), "SIMPLE  =                    T");
}

TEST_F(InstalledTest, TheLauncherTakesTheFilesTheOptionsNameFromTheCallersFolder) {
  // The options of --help that name a file are those the cases below use.
  RunResult help = RunCommand(Usr("bin/TRSVGA16"), {"--help"}, Root());
  std::vector<std::string> fileOptions;
  for (const std::string& line : Lines(help.out)) {
    std::istringstream words(line);
    std::string option, value;
    // Takes indented option lines whose second word starts with FILE: "  --script FILE" yields
    // "--script", while an option with another kind of value is passed over.
    if (line.rfind("  --", 0) == 0 && words >> option >> value && value.find("FILE") == 0)
      fileOptions.push_back(option);
  }
  // Fails when the program gains a file option, as a reminder that the launcher must resolve its
  // path too and that the cases need it. The order is that of the help text.
  EXPECT_EQ(fileOptions, (std::vector<std::string>{"--script", "--shot", "--log"}));

  struct Case {
    std::string what;
    std::vector<std::string> args;  // after "--data-dir ../data --", run in work/
    int exitCode;
    std::string error;              // stderr, "@" standing for work/
    std::vector<std::string> made;  // the files outside data/ and work/s.txt afterwards
  };
  const std::string clock = "2024-01-15 21:30:00";
  // The launcher moves the program to the data directory, so relative names must be made absolute
  // first. The expected errors show which parts change: "888=parport9" gains the path of work/,
  // the absolute "/dev/nothing" stays as it is, and in the sim value only the catalogue's folder,
  // between ra and dec, is a path.
  const std::vector<Case> cases = {
      {"values after the options",
       {"--headless", "--clock", clock, "--script", "s.txt", "--shot", "end.png", "--log",
        "events.log"},
       0,
       "",
       {"work/end.png", "work/events.log"}},
      {"values after '=', in other folders",
       {"--headless", "--clock=" + clock, "--script=s.txt", "--shot=sub/end.png",
        "--log=../events.log"},
       0,
       "",
       {"events.log", "work/sub/end.png"}},
      {"a script that is not there",
       {"--headless", "--script", "none.txt"},
       2,
       "TRSVGA16: cannot read the script \"@none.txt\"\n",
       {}},
      {"the devices of ppdev",
       {"--headless", "--script", "s.txt", "--camera", "ppdev:888=parport9,632=/dev/nothing"},
       2,
       "TRSVGA16: bad --camera value \"ppdev:888=@parport9,632=/dev/nothing\": ppdev: cannot "
       "open @parport9 for port 888: No such file or directory (is the parport_pc and ppdev "
       "module loaded?)\n",
       {}},
      {"the device of ppdev after '='",
       {"--headless", "--script=s.txt", "--camera=ppdev:632=sub/parport1"},
       2,
       "TRSVGA16: bad --camera value \"ppdev:632=@sub/parport1\": ppdev: cannot open "
       "@sub/parport1 for port 632: No such file or directory (is the parport_pc and ppdev module "
       "loaded?)\n",
       {}},
      {"the catalogue of sim",
       {"--headless", "--script", "s.txt", "--camera", "sim:ra=1,catalog=cat,dec=2"},
       0,
       "No star catalogue in @cat (index-tycho2-09 and -10 files): the simulated camera shows "
       "its synthetic star field. The Debian packages astrometry-data-tycho2-09 and "
       "astrometry-data-tycho2-10-19 give it the real sky.\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir scratch(false);
    const std::string work = scratch.File("work/");
    fs::create_directories(work + "sub");
    WriteFileText(work + "s.txt", SaveScript("M42.AST"));
    // The data directory is relative as well and must be resolved from work/, which puts it beside
    // work/ in the scratch directory.
    std::vector<std::string> args = {"--data-dir", "../data", "--"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunCommand(Usr("bin/tarvo16"), args, work);
    std::string error = c.error;
    // Replaces each "@" in turn. The loop ends only because the path of work/ has no "@" itself.
    for (size_t at; (at = error.find('@')) != std::string::npos;) error.replace(at, 1, work);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err, error);
    std::vector<std::string> made;
    for (const std::string& f : FilesUnder(scratch.path()))
      if (f.rfind("data/", 0) != 0 && f != "work/s.txt") made.push_back(f);
    // Paths are relative to the scratch directory and their order counts: "--log=../events.log"
    // given in work/ must appear as "events.log", before "work/sub/end.png".
    EXPECT_EQ(made, c.made);
    // The picture and the settings stay in the data directory.
    if (c.exitCode == 0) {
      // Refused sessions end with code 2 before a picture is taken, so just the successful ones
      // are checked for it.
      EXPECT_EQ(ListDir(scratch.File("data/")), WithPalettes({"M42.AST", "TRSVGA16.CFG"}));
    }
  }
}

TEST_F(InstalledTest, TheLauncherFindsTheDefaultDataDirectory) {
  struct Case {
    std::vector<std::string> env;
    std::string dir;  // under the scratch directory
  };
  // The cases fix the precedence: TARVO16_DATA_DIR wins over XDG_DATA_HOME, which wins over HOME.
  // An empty or relative XDG_DATA_HOME counts as not set, and the folder under HOME is used.
  const std::vector<Case> cases = {
      {{"XDG_DATA_HOME=@xdg", "HOME=@home"}, "xdg/tarvo16/"},
      {{"XDG_DATA_HOME=", "HOME=@home"}, "home/.local/share/tarvo16/"},
      {{"XDG_DATA_HOME=relative", "HOME=@home"}, "home/.local/share/tarvo16/"},
      {{"TARVO16_DATA_DIR=@mine", "XDG_DATA_HOME=@xdg"}, "mine/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    WorkDir scratch(false);
    std::vector<std::string> env;
    for (std::string e : c.env) {
      size_t at = e.find('@');
      // Joined without a separator, so "HOME=@home" relies on scratch.path() ending in a slash.
      // One replacement is enough, as no entry has more than one "@".
      if (at != std::string::npos) e = e.substr(0, at) + scratch.path() + e.substr(at + 1);
      env.push_back(e);
    }
    // The program's --help needs no display: the launcher prepares the
    // directory and hands the option on.
    RunResult r = RunCommand(Usr("bin/tarvo16"), {"--", "--help"}, scratch.path(), "", env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The usage text names TRSVGA16 and not the launcher, which has a --help of its own: the "--"
    // is what sends the option through.
    EXPECT_EQ(r.out.rfind("Usage: TRSVGA16 [options]\n", 0), 0u);
    EXPECT_EQ(ListDir(scratch.File(c.dir)), WithPalettes({}));
  }
}

TEST_F(InstalledTest, TheLauncherRefusesWithOneLineAndAnExitCode) {
  struct Case {
    std::string what;
    std::vector<std::string> args;  // "@" stands for the scratch directory
    std::vector<std::string> env;
    std::string remove;  // an installed file taken away first
    int exitCode;
    std::string error;  // the line on stderr, "@" the scratch directory
  };
  // Code 1 stands for something the system lacks or cannot do, such as a directory, an installed
  // file or HOME; code 2 for a command line that is wrong in itself.
  const std::vector<Case> cases = {
      {"a data directory under a file",
       {"--data-dir", "@file/data"},
       {},
       "",
       1,
       "tarvo16: cannot create the data directory \"@file/data\""},
      {"no palette installed",
       {"--data-dir", "@data"},
       {},
       "share/tarvo16/256GRAYS.PAL",
       1,
       "tarvo16: the palette file 256GRAYS.PAL is not installed (no "
       "@ROOTusr/share/tarvo16/256GRAYS.PAL)"},
      {"build not installed",
       {"--data-dir", "@data", "--build", "TROAK16"},
       {},
       "bin/TROAK16",
       1,
       "tarvo16: TROAK16 is not installed (no @ROOTusr/bin/TROAK16)"},
      {"no HOME",
       {},
       {"HOME=", "XDG_DATA_HOME="},
       "",
       1,
       "tarvo16: no data directory: HOME is not set (use --data-dir DIR)"},
      {"unknown build",
       {"--data-dir", "@data", "--build", "TRSVGA17"},
       {},
       "",
       2,
       "tarvo16: unknown build \"TRSVGA17\": TRSVGA16, TROAK16 or TARVO16 (see tarvo16 --help)"},
      {"no directory named",
       {"--data-dir"},
       {},
       "",
       2,
       "tarvo16: option --data-dir needs a directory (see tarvo16 --help)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir scratch(false);
    // A plain file where the first case wants a parent directory, so creating "@file/data" must
    // fail.
    WriteFileText(scratch.File("file"), "a file\n");
    auto fill = [&](std::string s) {
      // "@ROOT" has to be replaced before the single "@". The other way round, "@ROOTusr/bin"
      // would become the scratch path followed by "ROOTusr/bin".
      for (size_t at; (at = s.find("@ROOT")) != std::string::npos;) s.replace(at, 5, Root());
      for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, scratch.path());
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill(a));
    // Renamed and not deleted, because the following cases run against the same installed tree.
    // The checks up to the renaming back are EXPECTs, so a failed one does not skip it.
    if (!c.remove.empty()) fs::rename(Usr(c.remove), Usr(c.remove) + ".away");
    RunResult r = RunCommand(Usr("bin/tarvo16"), args, scratch.path(), "", c.env);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, fill(c.error) + "\n");
    EXPECT_EQ(r.out, "");
    // A refusal must leave nothing behind: even where --data-dir names a usable place and only a
    // palette or build is missing, no data directory may remain.
    EXPECT_EQ(ListDir(scratch.path()), std::vector<std::string>{"file"});
    if (!c.remove.empty()) fs::rename(Usr(c.remove) + ".away", Usr(c.remove));
  }
}

}  // namespace
