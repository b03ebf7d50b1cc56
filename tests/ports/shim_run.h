// Runs of the unchanged program with the printer-port shim preloaded
// (tests/shim/): the simulated camera behind /dev/parportN and behind the
// port instructions, set through the shim's environment variables.
#pragma once

#include <string>
#include <vector>

#include "support/harness.h"

namespace shimrun {

// The environment entries that preload the shim, plus the given ones
// ("TARVO_SHIM_SIM=seed=1", ...).
inline std::vector<std::string> ShimEnv(const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = {std::string("LD_PRELOAD=") + TARVO_SHIM_PRELOAD};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Runs this build's program headless in dir with the script (written into
// dir as "script.txt"), the arguments and the shim's environment entries;
// withShim false runs it plain.
inline RunResult RunWithShim(const std::vector<std::string>& args, const std::string& script,
                             const std::string& dir, const std::vector<std::string>& shimSettings,
                             bool withShim = true) {
  WriteFileText(dir + "script.txt", script);
  std::vector<std::string> all = {"--headless", "--script", dir + "script.txt"};
  all.insert(all.end(), args.begin(), args.end());
  return RunCommand(TARVO_EXE, all, dir, "",
                    withShim ? ShimEnv(shimSettings) : std::vector<std::string>{});
}

}  // namespace shimrun
