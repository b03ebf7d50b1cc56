// Sessions of the host: the programs' entry (HostMain) and the in-process
// sessions of the tests (HostStart, HostStop). A session starts the host
// services from the options, loads the script, picks the port backend, and
// at its end runs the program's exit chain and closes everything again.
#pragma once

#include <string>
#include <vector>

// Runs the whole host: parses the options, starts the backends and calls
// programMain; returns the process exit code.
int HostMain(int argc, char** argv, void (*programMain)());

// In-process sessions for tests: starts the backends from host options (as
// HostMain would, e.g. {"--headless", "--camera", "none", "--heap", "300000"})
// without running the program, so tests can call the program's procedures
// directly; the script text (same syntax as --script) feeds the keyboard and
// mouse. HostStop ends the session (runs the exit chain, closes files) and
// resets every backend.
void HostStart(const std::vector<std::string>& options, const std::string& script = "");
void HostStop();
