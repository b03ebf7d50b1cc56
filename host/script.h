// The input script of a session (--script, or the text a test gives): keys,
// typed text, waits, the mouse, screenshots, camera commands and quit, each
// at its virtual time. The clock applies them through the hooks
// HostScriptLoad sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ScriptOp { kKey, kMouse, kPress, kRelease, kShot, kCamera, kQuit };

struct ScriptCommand {
  uint64_t atMs = 0;  // virtual time at which it takes effect
  ScriptOp op = ScriptOp::kKey;
  int line = 0;               // script line number, for messages
  std::vector<uint8_t> keys;  // kKey: the codes queued
  int x = 0, y = 0;           // kMouse
  int button = 0;             // kPress/kRelease: bit mask (1 left, 2 right)
  std::string text;           // kShot: the file as written; kCamera: the command
};

struct HostScript {
  std::vector<ScriptCommand> commands;
  size_t next = 0;        // the next command to apply
  uint64_t endMs = 0;     // time of the last command
  std::string directory;  // where relative screenshot names go, ending in "/"
};

extern HostScript hostScript;

// Parses a script text into commands; false with "script line N: ...".
bool ParseScript(const std::string& text, std::vector<ScriptCommand>& out, uint64_t& endMs,
                 std::string& error);
// Parses the session's script and hands it to the clock (the platform's
// record must be fresh). False with the parser's message.
bool HostScriptLoad(const std::string& text, std::string& error);
// A path as the host takes it: relative ones from the start directory.
std::string HostPath(const std::string& path);
