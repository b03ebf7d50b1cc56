// One picture, one header from both front ends: every picture kind (light,
// dark, flat, bias) in both readout modes, taken through the driver and
// through the program (its calibration files made in its menus, converted
// by tarvo2fits), carries the same IMAGETYP names, binning, pixel sizes and
// exposure time, an INSTRUME that names the camera, TIMESYS and an MJD-OBS
// that is DATE-OBS, and passes fitsverify. tarvo2fits claims no correction
// for a calibration file, not even for a flat made with the dark frame on
// (flags 49), and leaves its IMAGETYP to the user rather than guess.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>

#include "tests/indi/driver_fixture.h"

namespace {

using ::testing::HasSubstr;

std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// DATE-OBS "YYYY-MM-DDThh:mm:ss[.sss]" (UTC) as a modified Julian date.
double MjdOf(const std::string& date) {
  std::tm tm{};
  double seconds = 0;
  if (std::sscanf(date.c_str(), "%d-%d-%dT%d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &seconds) != 6)
    return -1;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return (double(timegm(&tm)) + seconds) / 86400.0 + 40587.0;
}

struct Kind {
  const char* frame;     // CCD_FRAME_TYPE element
  const char* imagetyp;  // tarvo2fits --imagetyp
  const char* name;      // IMAGETYP
};
const Kind kKinds[] = {{"FRAME_LIGHT", "light", "Light Frame"},
                       {"FRAME_DARK", "dark", "Dark Frame"},
                       {"FRAME_FLAT", "flat", "Flat Frame"},
                       {"FRAME_BIAS", "bias", "Bias Frame"}};

// The program's script for one resolution (suffix 2 binned, 1 full): a
// light of 0.015 s (".015", the four characters the field takes), a dark
// frame and a flat field of one exposure each made in their menus, the
// flat with the dark frame on, then both off and a bias of 0 s.
std::string ProgramPictures(const std::string& suffix) {
  const std::string save = "wait 1500\nkey S\nwait 300\ntype ";
  const std::string make = "wait 300\nkey N\nwait 300\ntype 1\nkey Enter\nwait 300\nkey Space\n";
  return "key I\nwait 300\ntype .015\nkey Enter\nwait 500\n"
         "key B\n" +
         save + "L" + suffix + ".AST\nkey Enter\nwait 500\n" + "key D\n" + make + "wait 2500\n" +
         "type D" + suffix + ".AST\nkey Enter\nwait 500\n" + "key T\n" + make + "wait 2500\n" +
         "type F" + suffix + ".AST\nkey Enter\nwait 500\n" +
         "key D\nwait 300\nkey A\nwait 300\nkey T\nwait 300\nkey A\nwait 300\n" +
         "key I\nwait 300\ntype 0\nkey Enter\nwait 500\nkey B\n" + save + "B" + suffix +
         ".AST\nkey Enter\nwait 500\n";
}

TEST_F(DriverTest, EveryPictureKindHasTheSameHeaderFromBothFrontEnds) {
  // The program, headless, in a directory of its own.
  StartDriver();
  const std::string dir = server->Dir() + "/program";
  std::string out;
  ASSERT_EQ(RunTool({"mkdir", "-p", dir}, out), 0);
  for (const char* pal : {"/STANDARD.PAL", "/256GRAYS.PAL"})
    ASSERT_EQ(RunTool({"cp", std::string(TARVO_DATA_DIR) + pal, dir}, out), 0);
  {
    std::ofstream script(dir + "/pictures.txt");
    script << "wait 500\n"
           << ProgramPictures("2") << "key A\nwait 300\nkey 7\nwait 500\n"
           << ProgramPictures("1") << "key X\n";
  }
  ASSERT_EQ(RunTool({"/bin/sh", "-c",
                     "cd '" + dir + "' && exec '" + TARVO_PROGRAM_EXE +
                         "' --headless --camera sim:speed=fast --clock '2024-01-15 21:30:00'"
                         " --script pictures.txt"},
                    out, 60000),
            0)
      << out;

  // The program's unbinned lines are the driver's 1 x 2 pictures, its binned
  // ones the driver's 2 x 2.
  for (int bin : {1, 2}) {
    SetBinning(bin, 2);
    for (const Kind& k : kKinds) {
      SCOPED_TRACE(std::string(k.name) + (bin == 2 ? ", binned" : ", unbinned"));
      SetFrameType(k.frame);
      auto blob = Expose(k.imagetyp == std::string("bias") ? 0 : 0.015);
      ASSERT_TRUE(blob.has_value());
      FitsImage driver = ReadFits(blob->bytes);
      ASSERT_TRUE(driver.ok) << driver.error;
      std::string report;
      EXPECT_TRUE(FitsVerifyClean(blob->bytes, server->Dir() + "/driver.fits", report)) << report;
      ASSERT_TRUE(client->WaitState(kDevice, "CCD_EXPOSURE", IPS_OK, 5000));

      const std::string file =
          std::string(1, char(std::toupper(k.imagetyp[0]))) + std::to_string(bin == 2 ? 2 : 1);
      ASSERT_EQ(RunTool({TARVO2FITS_EXE, "--quiet", "--tz", "1", "--imagetyp", k.imagetyp,
                         "--outdir", dir, dir + "/" + file + ".AST"},
                        out),
                0)
          << out;
      const std::vector<unsigned char> bytes = ReadBytes(dir + "/" + file + ".fits");
      FitsImage program = ReadFits(bytes);
      ASSERT_TRUE(program.ok) << program.error;
      EXPECT_TRUE(FitsVerifyClean(bytes, dir + "/" + file + "-verify.fits", report)) << report;

      for (const char* key : {"IMAGETYP", "NAXIS1", "NAXIS2", "XBINNING", "YBINNING"})
        EXPECT_EQ(program.keys[key], driver.keys[key]) << key;
      EXPECT_EQ(program.keys["IMAGETYP"], k.name);
      for (const char* key : {"EXPTIME", "PIXSIZE1", "PIXSIZE2", "XPIXSZ", "YPIXSZ"}) {
        ASSERT_TRUE(program.keys.count(key) && driver.keys.count(key)) << key;
        EXPECT_EQ(std::stod(program.keys[key]), std::stod(driver.keys[key])) << key;
      }
      EXPECT_EQ(std::stod(program.keys["XPIXSZ"]), bin == 2 ? 20.0 : 10.0);
      EXPECT_EQ(std::stod(program.keys["YPIXSZ"]), 20.0);
      // Both name the family; the driver, which asked the camera, adds the model.
      EXPECT_EQ(program.keys["INSTRUME"], "Tarvo16(SC)");
      EXPECT_EQ(driver.keys["INSTRUME"], program.keys["INSTRUME"]);
      EXPECT_EQ(driver.keys["CAMMODEL"], "Tarvo16SC");
      EXPECT_FALSE(program.keys.count("CAMMODEL"));
      for (FitsImage* f : {&driver, &program}) {
        EXPECT_EQ(f->keys["TIMESYS"], "UTC");
        const double mjd = MjdOf(f->keys["DATE-OBS"]);
        ASSERT_GT(mjd, 0) << f->keys["DATE-OBS"];
        EXPECT_NEAR(std::stod(f->keys["MJD-OBS"]), mjd, 1e-8) << f->keys["DATE-OBS"];
        EXPECT_FALSE(f->keys.count("GAIN")) << "only the simulated camera's gain is known";
      }
      // The simulated camera's gain and top sample (docs/camera.md); the
      // program's files do not say which camera took them.
      EXPECT_EQ(std::stod(driver.keys["EGAIN"]), 2.0);
      EXPECT_EQ(driver.keys["SATURATE"], "4095");
      EXPECT_FALSE(program.keys.count("EGAIN") || program.keys.count("SATURATE"));
      // No picture here is corrected, and no program file is a series
      // picture: neither claims a correction.
      for (FitsImage* f : {&driver, &program})
        EXPECT_FALSE(f->keys.count("DARKCORR") || f->keys.count("FLATCORR"));
    }
  }

  // The files' flags: the settings when each was saved. The flat was made
  // with the dark frame on: 1 + 16 + 32 (49), binned 113.
  const struct {
    const char* file;
    const char* flags;
    const char* guess;  // IMAGETYP with --imagetyp flags, empty: none
  } flags[] = {{"L1", "1", "Light Frame"}, {"D1", "17", "Dark Frame"},  {"F1", "49", ""},
               {"B1", "1", "Light Frame"}, {"L2", "65", "Light Frame"}, {"D2", "81", "Dark Frame"},
               {"F2", "113", ""},          {"B2", "65", "Light Frame"}};
  for (const auto& f : flags) {
    SCOPED_TRACE(f.file);
    const std::string in = dir + "/" + f.file + ".AST";
    ASSERT_EQ(RunTool({"/bin/sh", "-c",
                       std::string("exec '") + TARVO2FITS_EXE +
                           "' --quiet --imagetyp flags --outdir '" + dir + "' '" + in + "' 2>&1"},
                      out),
              0)
        << out;
    FitsImage fits = ReadFits(ReadBytes(dir + "/" + f.file + ".fits"));
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.keys["TRVFLAGS"], f.flags);
    EXPECT_FALSE(fits.keys.count("DARKCORR") || fits.keys.count("FLATCORR"));
    if (*f.guess) {
      EXPECT_EQ(fits.keys["IMAGETYP"], f.guess);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_FALSE(fits.keys.count("IMAGETYP")) << "no Light Frame for a flat";
      EXPECT_THAT(out, HasSubstr("warning: flags " + std::string(f.flags) +
                                 " (offset 112) have the dark-frame and the flat-field bit"));
    }
  }
}

}  // namespace
