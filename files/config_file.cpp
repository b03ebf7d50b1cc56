// The configuration file: one 607-byte record of the persisted settings, read
// at start-up (or the defaults) and written at the normal end of the program.
// A failed writing is reported to the caller, which shows the notices.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/core.h"
#include "core/state.h"
#include "core/variant.h"
#include "files/files.h"
#include "platform/platform.h"

namespace {

int16_t GetI16(const uint8_t* r, int offset) {
  return static_cast<int16_t>(r[offset] | (r[offset + 1] << 8));
}

void PutI16(uint8_t* r, int offset, int16_t value) {
  const uint16_t u = static_cast<uint16_t>(value);
  r[offset] = static_cast<uint8_t>(u & 0xFF);
  r[offset + 1] = static_cast<uint8_t>(u >> 8);
}

double GetReal(const uint8_t* r, int offset) {
  Real6Bytes b;
  std::memcpy(b.data(), r + offset, 6);
  return Real6Decode(b);
}

void PutReal(uint8_t* r, int offset, double value) {
  const Real6Bytes b = Real6Encode(value);
  std::memcpy(r + offset, b.data(), 6);
}

// A counted-string field of the given capacity into a state string: the
// length byte is trusted only up to the field's and the string's capacity.
template <int N>
void GetCounted(const uint8_t* r, int offset, int fieldCapacity, CountedString<N>& out) {
  const int length = std::min({static_cast<int>(r[offset]), fieldCapacity, N});
  out.Assign(std::string(reinterpret_cast<const char*>(r + offset + 1), length));
}

// The characters after the length are left zero (the record is cleared first).
template <int N>
void PutCounted(uint8_t* r, int offset, const CountedString<N>& s) {
  const int length = std::min(static_cast<int>(s.length), N);
  r[offset] = static_cast<uint8_t>(length);
  std::memcpy(r + offset + 1, s.chars, length);
}

std::string ConfigPath() {
  std::string dir = state.shell.configDirectory;
  if (dir.empty()) dir = state.shell.startDirectory.Str();
  return dir + variant.configFileName;
}

}  // namespace

void SetDefaultConfig() {
  ConfigRecord& c = state.config;
  c = ConfigRecord{};
  c.headerLines[0].Assign(Cp(variant.defaultHeaderLine1));
  c.headerLines[1].Assign(Cp("Verwendete Software: ") + Cp(variant.programName) + ".EXE" +
                          std::string(31, ' '));
  c.headerLines[2].Assign(std::string(64, ' '));
  c.headerLines[3].Assign(std::string(64, ' '));
}

void DecodeConfigRecord(const uint8_t* r) {
  ConfigRecord& c = state.config;
  c.portBase = GetI16(r, kCfgPortBase);
  c.portIndex = GetI16(r, kCfgPortIndex);
  GetCounted(r, kCfgPaletteFile, 12, c.paletteFile);
  c.integrationTime = GetReal(r, kCfgIntegrationTime);
  c.coolingSetpoint = GetI16(r, kCfgCoolingSetpoint);
  c.binningOn = r[kCfgBinningOn] != 0;
  c.dynamicScaling = r[kCfgDynamicScaling] != 0;
  c.darkFrameOn = r[kCfgDarkFrameOn] != 0;
  GetCounted(r, kCfgDarkFrameFile, 12, c.darkFrameFile);
  c.flatFieldOn = r[kCfgFlatFieldOn] != 0;
  GetCounted(r, kCfgFlatFieldFile, 255, c.flatFieldFile);
  c.siteLongitude = GetReal(r, kCfgSiteLongitude);
  c.siteLatitude = GetReal(r, kCfgSiteLatitude);
  c.timeZone = GetReal(r, kCfgTimeZone);
  GetCounted(r, kCfgSiteName, 30, c.siteName);
  for (int p = 0; p < 4; ++p) GetCounted(r, kCfgHeaderLines + 65 * p, 64, c.headerLines[p]);
}

void EncodeConfigRecord(uint8_t* r) {
  const ConfigRecord& c = state.config;
  std::memset(r, 0, kConfigBytes);
  PutI16(r, kCfgPortBase, c.portBase);
  PutI16(r, kCfgPortIndex, c.portIndex);
  PutCounted(r, kCfgPaletteFile, c.paletteFile);
  PutReal(r, kCfgIntegrationTime, c.integrationTime);
  PutI16(r, kCfgCoolingSetpoint, c.coolingSetpoint);
  r[kCfgBinningOn] = c.binningOn ? 1 : 0;
  r[kCfgDynamicScaling] = c.dynamicScaling ? 1 : 0;
  r[kCfgDarkFrameOn] = c.darkFrameOn ? 1 : 0;
  PutCounted(r, kCfgDarkFrameFile, c.darkFrameFile);
  r[kCfgFlatFieldOn] = c.flatFieldOn ? 1 : 0;
  PutCounted(r, kCfgFlatFieldFile, c.flatFieldFile);
  PutReal(r, kCfgSiteLongitude, c.siteLongitude);
  PutReal(r, kCfgSiteLatitude, c.siteLatitude);
  PutReal(r, kCfgTimeZone, c.timeZone);
  PutCounted(r, kCfgSiteName, c.siteName);
  for (int p = 0; p < 4; ++p) PutCounted(r, kCfgHeaderLines + 65 * p, c.headerLines[p]);
}

void ReadConfig() {
  // Start-up reads the file before the start directory is noted; the
  // directory is remembered here so that the file is written back to the
  // same place however the current directory changes during the run.
  state.shell.configDirectory = GetCurrentDir();
  DosFile file;
  if (DosOpenRead(file, ConfigPath()) != 0) {
    SetDefaultConfig();
    return;
  }
  uint8_t record[kConfigBytes];
  const int rc = DosRead(file, record, kConfigBytes);
  DosClose(file);
  if (rc != 0) {
    // Too short or unreadable: the file cannot be trusted, take the defaults.
    SetDefaultConfig();
    return;
  }
  DecodeConfigRecord(record);
}

int WriteConfigFile() {
  uint8_t record[kConfigBytes];
  EncodeConfigRecord(record);
  DosFile file;
  int rc = DosCreate(file, ConfigPath());
  if (rc == 0) {
    rc = DosWrite(file, record, kConfigBytes);
    if (rc == 0) rc = DosClose(file);
    if (rc != 0) DosAbandon(file);
  }
  return rc;
}
