// tarvo2fits, the command: options, the configuration's time zone, one input
// after the other (the files are read and written by fits_files.cpp).
#include "tools/fits_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "core/types.h"
#include "tarvo_version.h"
#include "tools/fits_common.h"
#include "tools/fits_files.h"

namespace {

// Runs one conversion command from start to end. RunFitsExport sorts the arguments into options
// and inputs and settles what holds for the whole run (output directory, time zone, palette)
// before it opens the first input, so a usage error leaves nothing written. Every input is then
// read, parsed, checked for name clashes, built in memory and written; a failure there is reported
// and counted, and the run goes on with the next input. The paths written so far are remembered,
// so that two inputs cannot claim one output. ReadConfigTimeZone supplies the time zone when --tz
// is absent.
constexpr int kConfigRecordBytes = 607;
constexpr int kConfigTimeZoneOffset = 310;  // Real6, hours

// ------------------------------------------------------------- options --

bool ParseReal(const std::string& text, double& value) {
  // strtod alone would take an empty text as 0 without an error.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "5h" stops at the h and is refused. errno catches values
  // outside the range of a double, isfinite the words "inf" and "nan", which strtod accepts. On
  // failure value may already be overwritten.
  return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

const char kUsage[] =
    "usage: tarvo2fits [options] IMAGEFILE...\n"
    "Converts image files of the Tarvo16 camera program (TRSVGA16, TROAK16,\n"
    "TARVO16) to FITS: NAME.AST becomes NAME.fits.\n"
    "  --tz HOURS          hours the camera PC's clock was ahead of UTC (default:\n"
    "                      the time zone of TRSVGA16.CFG, TROAK16.CFG or TARVO16.CFG\n"
    "                      in the current directory, else 1)\n"
    "  --outdir DIR        write the outputs into DIR (default: beside each input)\n"
    "  --imagetyp KIND     light (default), dark, flat, bias, or flags: a guess\n"
    "                      for calibration files made by the program's menus\n"
    "  --pixsize W,H       the chip's pixel in micrometres, unbinned (default 10,20)\n"
    "  --png               also write a preview NAME.png\n"
    "  --stretch MODE      preview scaling: linear (0..4095, default) or minmax\n"
    "  --palette P         preview colours: standard (default), grey, or a .PAL file\n"
    "  --quiet             no line for each file written\n"
    "  --version           the tool's name and version\n"
    "  --help              this text\n"
    "Exit code: 0 all converted, 1 some input not converted, 2 usage error.\n";

// Returns the exit code itself, so the parser can leave with "return UsageError(...)".
int UsageError(const std::string& message) {
  std::fprintf(stderr, "tarvo2fits: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

// ======================================================== configuration ==

bool ReadConfigTimeZone(const std::string& dir, double& timeZone, std::string& source) {
  // The first file with a full record decides, even if its time zone turns out to be out of range;
  // the later names are not tried then.
  for (const char* name : {"TRSVGA16.CFG", "TROAK16.CFG", "TARVO16.CFG"}) {
    const std::string path = (std::filesystem::path(dir) / name).string();
    // A name that is no readable regular file counts as no file.
    std::string error;
    const int fd = OpenRegularFile(path, error);
    if (fd < 0) continue;
    FILE* f = fdopen(fd, "rb");
    // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose closes it
    // together with the stream.
    if (!f) {
      close(fd);
      continue;
    }
    uint8_t record[kConfigRecordBytes];
    const size_t got = std::fread(record, 1, sizeof record, f);
    std::fclose(f);
    if (got < sizeof record) continue;  // the program takes its defaults for such a file
    Real6Bytes real;
    std::memcpy(real.data(), record + kConfigTimeZoneOffset, real.size());
    // The value is handed on unchecked; RunFitsExport tests its range.
    timeZone = Real6Decode(real);
    source = name;
    return true;
  }
  return false;
}

// ========================================================= command line ==

int RunFitsExport(const std::vector<std::string>& args) {
  // Starts with the defaults, among them a time zone of 1 hour, which stays when neither --tz nor
  // a configuration file gives another.
  ExportOptions options;
  bool haveTimeZone = false, png = false, stretchGiven = false, paletteGiven = false;
  bool quiet = false;
  std::string outdir, paletteChoice = "standard";
  std::vector<std::string> inputs;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // A copy, because the "--name=value" form is cut down to the name below.
    std::string arg = args[i];
    // Options and inputs may be mixed in any order. A lone "-" and an empty argument count as
    // inputs, and so does everything after "--", which lets a file name begin with a dash.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Acts at once: arguments after it are not looked at, while an error in an earlier one has
    // already ended the run.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tarvo2fits %s\n", TARVO_VERSION);
      return 0;
    }
    if (arg == "--png") {
      png = true;
      continue;
    }
    if (arg == "--quiet") {
      quiet = true;
      continue;
    }
    std::string value;
    const size_t eq = arg.find('=');
    // Only the first '=' separates, so a value may contain further ones. An unknown name in this
    // form, or a switch that takes no value such as "--png=1", passes here and is refused at the
    // end of the chain below.
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (arg == "--tz" || arg == "--outdir" || arg == "--imagetyp" || arg == "--stretch" ||
               arg == "--palette" || arg == "--pixsize") {
      if (i + 1 >= args.size()) return UsageError(arg + " needs a value");
      // The next argument is taken whatever it looks like, so "--tz -5" gives -5 hours.
      value = args[++i];
    } else {
      return UsageError("unknown option " + arg);
    }
    if (arg == "--tz") {
      if (!ParseReal(value, options.timeZone) || std::fabs(options.timeZone) > 24)
        return UsageError("--tz " + value + ": hours between -24 and 24 expected");
      haveTimeZone = true;
    } else if (arg == "--outdir") {
      if (value.empty()) return UsageError("--outdir needs a directory");
      outdir = value;
    } else if (arg == "--imagetyp") {
      if (value == "light")
        options.kind = ImageKind::Light;
      else if (value == "dark")
        options.kind = ImageKind::Dark;
      else if (value == "flat")
        options.kind = ImageKind::Flat;
      else if (value == "bias")
        options.kind = ImageKind::Bias;
      else if (value == "flags")
        options.kind = ImageKind::FromFlags;
      else
        return UsageError("--imagetyp " + value + ": light, dark, flat, bias or flags expected");
    } else if (arg == "--pixsize") {
      // The range the INDI driver's PIXEL_SIZE takes.
      const size_t comma = value.find(',');
      double w = 0, h = 0;
      // The test for a missing comma must come first, since the substr calls rely on its position.
      // "10,20" gives w = 10 and h = 20; "10,20,5" fails because "20,5" is not a number.
      if (comma == std::string::npos || !ParseReal(value.substr(0, comma), w) ||
          !ParseReal(value.substr(comma + 1), h) || w < 1 || w > 100 || h < 1 || h > 100)
        return UsageError("--pixsize " + value + ": WIDTH,HEIGHT in micrometres, 1..100 each");
      // Stored only after both numbers have passed.
      options.pixelWidthUm = w;
      options.pixelHeightUm = h;
    } else if (arg == "--stretch") {
      if (value == "linear")
        options.stretch = PreviewStretch::Linear;
      else if (value == "minmax")
        options.stretch = PreviewStretch::MinMax;
      else
        return UsageError("--stretch " + value + ": linear or minmax expected");
      stretchGiven = true;
    } else if (arg == "--palette") {
      if (value.empty()) return UsageError("--palette needs standard, grey or a file");
      // Only noted here; the palette is loaded after the loop, once it is certain that --png was
      // given, which may come later on the command line.
      paletteChoice = value;
      paletteGiven = true;
    } else {
      return UsageError("unknown option " + arg);
    }
  }
  if (inputs.empty()) return UsageError("no image file given");
  // Both options shape the preview alone and would have no effect without it.
  if ((stretchGiven || paletteGiven) && !png)
    return UsageError("--stretch and --palette need --png");
  std::error_code dirError;
  // The directory must exist already and is not created. The error_code overloads report a failed
  // lookup as false instead of throwing.
  if (!outdir.empty() && !std::filesystem::is_directory(outdir, dirError)) {
    const bool exists = std::filesystem::exists(outdir, dirError);
    std::fprintf(stderr, "tarvo2fits: output directory %s %s\n", outdir.c_str(),
                 exists ? "is not a directory" : "does not exist");
    return 2;
  }
  // With --tz the configuration files are not opened at all, so a bad value in one of them cannot
  // stop the run.
  if (haveTimeZone) {
    options.timeZoneSource = "--tz";
  } else {
    std::string source;
    if (ReadConfigTimeZone(".", options.timeZone, source)) {
      // An unusable zone ends the run instead of falling back to the default, since every DATE-OBS
      // would be shifted by it.
      if (!(std::isfinite(options.timeZone) && std::fabs(options.timeZone) <= 24)) {
        std::fprintf(stderr, "tarvo2fits: %s: time zone %g hours is out of range; give --tz\n",
                     source.c_str(), options.timeZone);
        return 2;
      }
      options.timeZoneSource = source;
    }
  }
  if (png) {
    // These words are taken before file names; a palette file called "grey" has to be given as
    // "./grey".
    if (paletteChoice == "standard") {
      StandardPreviewPalette(options.palette);
    } else if (paletteChoice == "grey" || paletteChoice == "gray") {
      GreyPreviewPalette(options.palette);
    } else {
      std::string error;
      if (!LoadPreviewPalette(paletteChoice, options.palette, error)) {
        std::fprintf(stderr, "tarvo2fits: %s\n", error.c_str());
        return 2;
      }
    }
  }

  int failures = 0;
  std::set<std::string> written;
  // Declared outside the loop so that the buffers keep their capacity from one input to the next.
  std::vector<uint8_t> bytes, fits, preview;
  ImageFileData image;
  for (const std::string& input : inputs) {
    std::string error;
    // Only reports and counts. The caller still has to leave the current input itself, and does so
    // once, so failures counts inputs.
    auto fail = [&](const std::string& message) {
      std::fprintf(stderr, "tarvo2fits: %s: %s\n", input.c_str(), message.c_str());
      ++failures;
    };
    if (!ReadInputFile(input, bytes, error) || !ParseImageFile(bytes, image, error)) {
      fail(error);
      continue;
    }
    const std::filesystem::path in(input);
    const bool binnedFlag = (image.header.flags & kFlagBinning) != 0;
    // Only a warning: the FITS header takes its binning from samplesPerRow, and TRVFLAGS still
    // shows the flags as recorded.
    if (binnedFlag != (image.header.samplesPerRow == 320))
      std::fprintf(stderr,
                   "tarvo2fits: %s: warning: the binning flag disagrees with %d samples per "
                   "row; the samples per row decide\n",
                   input.c_str(), image.header.samplesPerRow);
    const std::filesystem::path dir =
        !outdir.empty()
            ? std::filesystem::path(outdir)
            : (in.parent_path().empty() ? std::filesystem::path(".") : in.parent_path());
    // Only the last extension is dropped: "a.b.AST" gives "a.b.fits".
    const std::string stem = in.stem().string();
    const std::filesystem::path fitsPath = dir / (stem + ".fits");
    const std::filesystem::path pngPath = dir / (stem + ".png");
    std::error_code ec;
    bool clash = false;
    // Both names are checked before anything is built or written, so a clash over the PNG also
    // prevents the FITS file.
    for (const std::filesystem::path& out : {fitsPath, pngPath}) {
      if (out == pngPath && !png) continue;
      // The normalised absolute path makes "x.fits" and "./x.fits" one key. M31.AST and M31.IMG in
      // one directory both lead to M31.fits, and the second of them is refused.
      const std::string key = std::filesystem::absolute(out).lexically_normal().string();
      if (written.count(key)) {
        fail(out.string() + " is already written from an earlier input of this run");
        clash = true;
        break;
      }
      // Compares the files themselves, not their names, so a link to the input is noticed too. An
      // output that does not exist yet yields false through ec.
      if (std::filesystem::equivalent(in, out, ec)) {
        fail(out.string() + " would replace the input file itself");
        clash = true;
        break;
      }
    }
    // The break above leaves only the loop over the output names; this skips the input.
    if (clash) continue;
    options.sourceName = in.filename().string();
    std::vector<std::string> warnings;
    // FITS and preview are both complete in memory before the first write, so a preview that
    // cannot be built leaves no FITS file behind.
    if (!BuildFitsBytes(image, options, fits, error, &warnings) ||
        (png && !BuildPngBytes(image, options, preview, error))) {
      fail(error);
      continue;
    }
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "tarvo2fits: %s: %s\n", input.c_str(), warning.c_str());
    if (!WriteFileWhole(fitsPath.string(), fits, error)) {
      fail(error);
      continue;
    }
    // Entered only after a successful write: when an earlier input failed, a later one with the
    // same output name may still use it.
    written.insert(std::filesystem::absolute(fitsPath).lexically_normal().string());
    if (!quiet) std::printf("%s -> %s\n", input.c_str(), fitsPath.string().c_str());
    if (png) {
      // A failure here leaves the FITS file in place, but the input still counts as failed.
      if (!WriteFileWhole(pngPath.string(), preview, error)) {
        fail(error);
        continue;
      }
      written.insert(std::filesystem::absolute(pngPath).lexically_normal().string());
      if (!quiet) std::printf("%s -> %s\n", input.c_str(), pngPath.string().c_str());
    }
  }
  std::fflush(stdout);
  return failures ? 1 : 0;
}
