// The host options of the programs (and of in-process test sessions): what
// the host services start with, and what the host entry itself does with
// the script, the port backend, the final screenshot and the event log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"

struct HostOptions {
  PlatformSettings platform;  // headless, clock start, heap, window, test faults
  std::string scriptPath;     // empty = no script file
  bool clockGiven = false;    // --clock: otherwise the clock starts at the local time now
  std::string cameraSpec = "sim";
  std::string shotPath;  // empty = no final screenshot
  std::string logPath;   // empty = no event log
  bool version = false;  // --version: the program's name and version, nothing else
};

// Parses the host options; false with a message. showUsage: the message is
// about the options themselves (unknown option, missing value).
bool ParseHostOptions(const std::vector<std::string>& args, HostOptions& options, bool& help,
                      std::string& error, bool& showUsage);
// The --help text after the "Usage:" line.
const char* HostUsage();
// A whole decimal number, nothing before or after it.
bool ParseInt64(const std::string& text, int64_t& value);
