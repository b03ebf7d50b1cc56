// The simulated camera's settings from the option text of --camera
// sim:key=value,..., and the words of its script commands.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "sim/sim.h"

// Reads the whole text as a decimal count. strtol skips leading blanks and takes a sign, so " 5"
// and "-5" pass, while "5 ", "5x" and an empty text are refused. On failure `value` keeps what it
// held.
bool SimParseLong(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno to ERANGE on overflow but does not clear it on success, so a value left by
  // an earlier call would refuse a good number without this.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // `end` must reach the end of the text: for "12ab" it stops after "12", and for text with no
  // digits it stays at the beginning.
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  value = v;
  return true;
}

bool SimParseScene(const std::string& text, SimScene& scene) {
  if (text == "sky")
    scene = kSceneSky;
  else if (text == "dark")
    scene = kSceneDark;
  else if (text == "flat")
    scene = kSceneFlat;
  else
    return false;
  return true;
}

namespace {

// The counterpart of SimParseLong for fractions, also leaving `value` alone on failure. strtod
// itself accepts "inf" and "nan" and turns 1e999 into infinity; the isfinite test refuses all
// three, so the range checks of the callers meet finite numbers here.
bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Milliseconds as seconds, without trailing zeros: 12.5, 3, 0.001.
std::string FormatSeconds(uint64_t ms) {
  std::string text = std::to_string(ms / 1000);
  // Whole seconds skip the fraction and its trimming, which would otherwise cut 10 down to 1. With
  // a fraction, 12500 ms becomes "12.500" and then "12.5"; the padding to three digits keeps 1 ms
  // as 0.001 rather than 0.1.
  if (ms % 1000 != 0) {
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03u", unsigned(ms % 1000));
    text += fraction;
    while (text.back() == '0') text.pop_back();
  }
  return text;
}

// Sets the kind of fault and the numbers belonging to it. The numbers of an earlier fault= are
// cleared first, so a later one in the same options replaces it whole instead of mixing with it.
bool ParseFault(const std::string& text, SimSettings& s, std::string& error) {
  s.faultPhases.clear();
  s.faultPeriod = 0;
  s.faultLimit = 0;
  if (text == "none") {
    s.fault = kFaultNone;
  } else if (text == "absent") {
    s.fault = kFaultAbsent;
  } else if (text == "stuck0") {
    s.fault = kFaultStuck0;
  } else if (text == "stuck1") {
    s.fault = kFaultStuck1;
  } else if (text.rfind("intermittent:", 0) == 0) {
    // GOOD:BAD, or more pairs GOOD:BAD:GOOD:BAD... repeated as a whole
    std::vector<long> phases;
    // The length of "intermittent:", so the first count is read from just behind the colon.
    size_t start = 13;
    long period = 0;
    bool ok = true;
    // Each round reads one count up to the next colon or the end. "intermittent:3:2" gives phases
    // {3, 2} and period 5. An empty piece, as after a trailing colon, fails in SimParseLong and
    // ends the loop with `ok` false.
    while (ok) {
      size_t colon = text.find(':', start);
      long n = 0;
      ok = SimParseLong(
               text.substr(start, colon == std::string::npos ? std::string::npos : colon - start),
               n) &&
           n >= 0 && n <= 1000000000L && phases.size() < 64;
      // The size test above runs before this push, so 64 counts (32 pairs) are taken and a 65th is
      // refused.
      if (ok) {
        phases.push_back(n);
        period += n;
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
    // An odd count leaves a GOOD without its BAD, and 0:0 would make a cycle of length 0. A single
    // 0 is fine: 0:4 has period 4.
    if (!ok || phases.size() % 2 != 0 || period == 0) {
      error = "fault=intermittent:GOOD:BAD[:GOOD:BAD...] needs pairs of counts >= 0, not all 0";
      return false;
    }
    s.fault = kFaultIntermittent;
    s.faultPhases = phases;
    s.faultPeriod = period;
  } else if (text.rfind("lose-after:", 0) == 0) {
    long n = 0;
    if (!SimParseLong(text.substr(11), n) || n < 0) {
      error = "fault=lose-after:N needs a count >= 0";
      return false;
    }
    s.fault = kFaultLoseAfter;
    s.faultLimit = n;
  } else {
    error = "unknown fault \"" + text +
            "\" (absent, stuck0, stuck1, intermittent:GOOD:BAD, lose-after:N)";
    return false;
  }
  return true;
}

// The night's weather: true when key is one of its options, with error set
// when the value is refused.
bool ParseWeather(const std::string& key, const std::string& value, SimSettings& s,
                  std::string& error) {
  if (key == "ambientrate") {
    if (!ParseDouble(value, s.ambientRate) || std::fabs(s.ambientRate) > 60)
      error = "ambientrate must be a change of the ambient in degrees C an hour, -60..60";
  } else if (key == "ambientlimit") {
    // A limit of 0 degrees is a valid setting, so a flag of its own tells that one was given;
    // CheckWeather looks at the limit only when it is set.
    s.ambientLimited = true;
    if (!ParseDouble(value, s.ambientLimit) || s.ambientLimit < -50 || s.ambientLimit > 50)
      error = "ambientlimit must be a temperature in degrees C between -50 and 50";
  } else if (key == "focustc") {
    if (!ParseDouble(value, s.focusTc) || std::fabs(s.focusTc) > 1000)
      error = "focustc must be the focuser steps the focus moves a degree C, -1000..1000";
  } else if (key == "tubelag") {
    if (!ParseDouble(value, s.tubeLag) || s.tubeLag < 0 || s.tubeLag > 600)
      error = "tubelag must be the tube's time constant in minutes, 0..600";
  } else if (key == "clouds") {
    if (!ParseDouble(value, s.clouds) || s.clouds < 0 || s.clouds > 1)
      error = "clouds must be the fraction of the night behind clouds, 0..1";
  } else {
    return false;
  }
  return true;
}

// A limit lies where the ambient goes: below it when it cools, above when it warms.
bool CheckWeather(const SimSettings& s, std::string& error) {
  if (s.ambientLimited && ((s.ambientRate < 0 && s.ambientLimit > s.ambient) ||
                           (s.ambientRate > 0 && s.ambientLimit < s.ambient))) {
    error =
        "ambientlimit must lie where ambientrate takes the ambient: below ambient when it "
        "cools, above it when it warms";
    return false;
  }
  return true;
}

// unplug=AT:FOR[:AT:FOR...]: seconds after the start, to the millisecond,
// each gap after the one before it has ended; a repeated unplug= adds its
// gaps after those.
bool ParseUnplug(const std::string& text, SimSettings& s, std::string& error) {
  std::vector<double> values;
  for (size_t start = 0;;) {
    size_t colon = text.find(':', start);
    double v = 0;
    if (!ParseDouble(text.substr(start, colon == std::string::npos ? colon : colon - start), v) ||
        values.size() >= 2000) {
      // Dropping the values read so far makes a bad number, or more than 2000 of them, end in the
      // same format message as an empty list.
      values.clear();
      break;
    }
    values.push_back(v);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // The new gaps are added to a copy, and `s` gets it only after the last pair has passed, so a
  // refused unplug= leaves the earlier gaps as they were.
  std::vector<SimCableGap> gaps = s.cableGaps;
  bool ok = !values.empty() && values.size() % 2 == 0;
  for (size_t i = 0; ok && i < values.size(); i += 2) {
    const double at = values[i], length = values[i + 1];
    // The smallest FOR is the one millisecond the gaps are stored in, so no gap rounds to length
    // 0.
    ok = at >= 0 && at <= 1e6 && length >= 0.001 && length <= 1e6;
    if (!ok) break;
    SimCableGap gap{uint64_t(std::llround(at * 1000)), uint64_t(std::llround(length * 1000))};
    // Compared in rounded milliseconds. A gap may begin at the moment the one before ends: after
    // 10:5, which covers 10000 to 15000 ms, a gap at 15 passes and one at 14.9 is refused.
    if (!gaps.empty() && gap.atMs < gaps.back().atMs + gaps.back().forMs) {
      error = "unplug=" + text + ": the cable is out again at " + FormatSeconds(gap.atMs) +
              " s, before it is back from the gap before (" + FormatSeconds(gaps.back().atMs) +
              " s for " + FormatSeconds(gaps.back().forMs) + " s); give the gaps in order";
      return false;
    }
    gaps.push_back(gap);
  }
  if (!ok) {
    error = "unplug=" + text +
            ": AT:FOR[:AT:FOR...] needs pairs of seconds after connecting, AT 0..1000000 and "
            "FOR 0.001..1000000";
    return false;
  }
  s.cableGaps = gaps;
  return true;
}

}  // namespace

bool SimCheckPointing(double raHours, double decDegrees, std::string& error) {
  // The isfinite test is needed because NaN compares false with both bounds and would pass them.
  // Both ends count as valid, 24 as well as 0.
  if (!std::isfinite(raHours) || raHours < 0 || raHours > 24) {
    error = "ra must be a right ascension in hours, 0..24";
    return false;
  }
  if (!std::isfinite(decDegrees) || decDegrees < -90 || decDegrees > 90) {
    error = "dec must be a declination in degrees, -90..90";
    return false;
  }
  return true;
}

// Any finite angle passes, also negative ones and those beyond a full turn; SimParseSettings folds
// it after this check.
bool SimCheckAngle(double degrees, std::string& error) {
  if (!std::isfinite(degrees)) {
    error = "rotation must be an angle in degrees";
    return false;
  }
  return true;
}

bool SimCheckPolarAxis(double altArcmin, double azArcmin, std::string& error) {
  for (double v : {altArcmin, azArcmin}) {
    if (!std::isfinite(v) || std::fabs(v) > kSimPolarLimitArcmin) {
      error = v == altArcmin ? "polaralt" : "polaraz";
      error += " must be an error of the polar axis in arcminutes, -600..600";
      return false;
    }
  }
  return true;
}

// Applies the items from left to right directly to `s`, so keys not named keep their values and a
// repeated key takes the last one, except unplug=, which adds. On false, `error` holds the reason
// and the items before the refused one stay applied.
bool SimParseSettings(const std::string& options, SimSettings& s, std::string& error) {
  bool gotRa = false, gotDec = false;
  size_t start = 0;
  while (start < options.size()) {
    size_t comma = options.find(',', start);
    std::string item =
        options.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Moved on before the item is looked at, so the `continue` for an empty item, as in
    // "a=1,,b=2", cannot loop forever.
    start = comma == std::string::npos ? options.size() : comma + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    // Only the first '=' divides the item, so a value may contain more of them, but not a comma,
    // which ends the item.
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    long n = 0;
    if (eq == std::string::npos) {
      error = "option \"" + item + "\" needs a value (key=value)";
      return false;
    } else if (key == "model") {
      if (value == "16")
        s.model16 = true;
      else if (value == "16SC" || value == "16sc")
        s.model16 = false;
      else {
        error = "model must be 16 or 16SC";
        return false;
      }
    } else if (key == "port") {
      // The upper bound also keeps the cast to 16 bits below from losing digits.
      if (!SimParseLong(value, n) || n < 0 || n > 0xFFFC) {
        error = "port must be an I/O address such as 888";
        return false;
      }
      s.port = static_cast<uint16_t>(n);
    } else if (key == "seed") {
      char* end = nullptr;
      unsigned long long v = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || end != value.c_str() + value.size()) {
        error = "seed must be a whole number";
        return false;
      }
      s.seed = v;
    } else if (key == "ambient") {
      if (!ParseDouble(value, s.ambient) || s.ambient < -50 || s.ambient > 50) {
        error = "ambient must be a temperature in degrees C between -50 and 50";
        return false;
      }
    } else if (key == "latency") {
      if (!SimParseLong(value, n) || n < 0 || n > 1000000) {
        error = "latency must be a count of status reads, 0..1000000";
        return false;
      }
      s.latency = n;
    } else if (key == "unplug") {
      if (!ParseUnplug(value, s, error)) return false;
    } else if (key == "fault") {
      if (!ParseFault(value, s, error)) return false;
    } else if (key == "scene") {
      if (!SimParseScene(value, s.scene)) {
        error = "scene must be sky, dark or flat";
        return false;
      }
    } else if (key == "focus") {
      if (!SimParseLong(value, n) || n < -kSimFocusTravel || n > kSimFocusTravel) {
        error = "focus must be a whole number of steps";
        return false;
      }
      s.focus = n;
    } else if (key == "speed") {
      if (value == "port")
        s.fast = false;
      else if (value == "fast")
        s.fast = true;
      else {
        error = "speed must be port (1 us a port access) or fast";
        return false;
      }
    } else if (key == "pe") {
      if (!ParseDouble(value, s.periodicError) || s.periodicError < 0 || s.periodicError > 100) {
        error = "pe must be a periodic error in pixels, 0..100";
        return false;
      }
    } else if (key == "peperiod") {
      if (!ParseDouble(value, s.pePeriod) || s.pePeriod < 1 || s.pePeriod > 100000) {
        error = "peperiod must be a period in seconds, 1..100000";
        return false;
      }
    } else if (key == "drift") {
      if (!ParseDouble(value, s.drift) || std::fabs(s.drift) > 100) {
        error = "drift must be a drift in pixels a second, -100..100";
        return false;
      }
    } else if (key == "guiderate") {
      if (!ParseDouble(value, s.guideRate) || s.guideRate < 0 || s.guideRate > 100) {
        error = "guiderate must be a speed in pixels a second, 0..100";
        return false;
      }
    } else if (key == "ra" || key == "dec") {
      const bool ra = key == "ra";
      double v = NAN;
      ParseDouble(value, v);  // text that is not a number stays NaN and is refused
      // The coordinate not being set is passed as 0, which is in range for both, so only the given
      // one can be refused.
      if (!SimCheckPointing(ra ? v : 0, ra ? 0 : v, error)) return false;
      (ra ? s.ra : s.dec) = v;
      (ra ? gotRa : gotDec) = true;
    } else if (key == "rotation") {
      double v = NAN;
      ParseDouble(value, v);  // text that is not a number stays NaN and is refused
      if (!SimCheckAngle(v, error)) return false;
      // fmod keeps the sign of its argument, hence the added turn for negative results: 725
      // becomes 5, and -90 stays -90 here and becomes 270.
      v = std::fmod(v, 360.0);
      s.rotation = v < 0 ? v + 360.0 : v;
    } else if (key == "polaralt" || key == "polaraz") {
      double v = NAN;
      ParseDouble(value, v);
      const bool alt = key == "polaralt";
      if (!SimCheckPolarAxis(alt ? v : 0, alt ? 0 : v, error)) return false;
      (alt ? s.polarAlt : s.polarAz) = v;
    } else if (key == "decflip") {
      if (value != "0" && value != "1") {
        error = "decflip must be 1 (the declination outputs reversed after a meridian flip) or 0";
        return false;
      }
      s.decFlip = value == "1";
    } else if (key == "focal") {
      if (!ParseDouble(value, s.focalLength) || s.focalLength < 10 || s.focalLength > 10000) {
        error = "focal must be a focal length in mm, 10..10000";
        return false;
      }
    } else if (key == "catalog") {
      if (value.empty()) {
        error = "catalog must be a folder of index files or one index file";
        return false;
      }
      s.catalog = value;
    } else if (key == "aperture") {
      if (!ParseDouble(value, s.aperture) || s.aperture < 1 || s.aperture > 1000) {
        error = "aperture must be a diameter in mm, 1..1000";
        return false;
      }
    } else if (key == "focusstep") {
      if (!ParseDouble(value, s.focusStep) || s.focusStep < 0.01 || s.focusStep > 100) {
        error = "focusstep must be the um a focuser step moves the focus, 0.01..100";
        return false;
      }
    } else if (key == "seeing") {
      if (!ParseDouble(value, s.seeing) || s.seeing < 0.1 || s.seeing > 600) {
        error = "seeing must be a star's width at best focus in arcseconds, 0.1..600";
        return false;
      }
    } else if (std::string why; ParseWeather(key, value, s, why)) {
      if (!why.empty()) {
        error = why;
        return false;
      }
    } else {
      error = "unknown option \"" + key +
              "\" (model, port, seed, ambient, latency, fault, scene, focus, speed, pe, "
              "peperiod, drift, guiderate, ra, dec, rotation, polaralt, polaraz, decflip, focal, "
              "catalog, aperture, focusstep, seeing, unplug, ambientrate, ambientlimit, focustc, "
              "tubelag, clouds)";
      return false;
    }
  }
  // A pointing needs both; once there is one, either may change alone.
  if ((gotRa || gotDec) && !(gotRa && gotDec) && !s.pointed) {
    error = "ra= and dec= give a pointing together";
    return false;
  }
  if (gotRa || gotDec) s.pointed = true;
  // Runs even when no weather key was given, since a changed ambient alone can put a limit from an
  // earlier call on the wrong side.
  return CheckWeather(s, error);
}
