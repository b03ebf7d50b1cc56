// The host's own records shared by the platform files: options, the virtual
// clock and script, keyboard queue and mouse, heap accounting, open files,
// and the hooks between the host core, the graphics and the window backend.
// Program code does not include this header.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;

struct HostOptions {
  bool headless = false;   // headless framebuffer, script, virtual clock
  std::string scriptPath;  // absolute; empty = no script file
  bool clockGiven = false;
  int64_t clockStart = 0;       // s: civil start time counted as if UTC
  int64_t heapBudget = 655360;  // bytes
  std::string cameraSpec = "sim";
  std::string shotPath;  // absolute; empty = no final screenshot
  std::string logPath;   // absolute; empty = no event log
  int scale = 0;         // window scale; 0 = largest that fits, at most 2
  bool noMouse = false;
  int graphicsFaultCode = 0;    // InitGraph result forced by --graphics-fault; 0 = none
  int graphicsFaultCount = -1;  // how many InitGraph calls fail; -1 = all
  int64_t diskFullAfter = -1;   // bytes DosWrite accepts before failing with 101; -1 = no limit
  int writeProtect = 0;         // DosCreate calls that fail with 150 (--write-protect)
};

enum class ScriptOp { kKey, kMouse, kPress, kRelease, kShot, kCamera, kQuit };

struct ScriptCommand {
  uint64_t atMs = 0;  // virtual time at which it takes effect
  ScriptOp op = ScriptOp::kKey;
  int line = 0;               // script line number, for messages
  std::vector<uint8_t> keys;  // kKey: the codes queued
  int x = 0, y = 0;           // kMouse
  int button = 0;             // kPress/kRelease: bit mask (1 left, 2 right)
  std::string text;           // kShot: absolute path; kCamera: the command
};

struct HostRecord {
  HostOptions options;
  bool started = false;
  bool windowMode = false;  // the SDL window backend is selected
  uint64_t virtualMs = 0;   // ms since the start (headless)
  std::chrono::steady_clock::time_point realStart;
  std::string startDirectory;  // host cwd at the start, ending in "/"
  // script
  std::vector<ScriptCommand> script;
  size_t nextCommand = 0;
  uint64_t scriptEndMs = 0;  // time of the last command
  FILE* log = nullptr;
  // keyboard
  std::deque<uint8_t> keys;
  bool quitUnwind = false;   // HostUnwindOnQuit: polls throw QuitRequest
  bool quitUnwound = false;  // it was thrown
  bool quitKeyQueued =
      false;  // the Esc that announces a quit request was queued  // DOS codes waiting
  // mouse driver
  bool mouseReady = false;         // reset was called
  uint16_t mouseButtons = 0;       // bit 0 left, bit 1 right
  int mouseX = 320, mouseY = 240;  // pixels
  int mouseMinX = 0, mouseMaxX = 639, mouseMinY = 0, mouseMaxY = 479;
  int cursorLevel = -1;        // driver pointer shown when 0
  uint32_t mouseLastSeen = 0;  // state signature at the last MouseGetState
  // idle pacing (window): polls in a row that found nothing
  int emptyPolls = 0;
  // heap
  int64_t heapAllocated = 0;  // bytes charged
  std::map<void*, uint32_t> heapBlocks;
  // files
  std::map<int, std::string> openTemps;  // fd -> temporary file being written
  int64_t bytesWritten = 0;              // through DosWrite, for --disk-full-after
  unsigned tempCounter = 0;
  int writeProtectedCreations = 0;  // creations still to fail with 150
  // graphics start-up
  int initGraphCalls = 0;
  // speaker
  int toneHz = 0;  // 0 = off
};

extern HostRecord host;
extern volatile std::sig_atomic_t hostQuitSignal;

// One poll of keyboard, mouse or clock: +1 ms on the virtual clock, window
// events, due script commands.
void HostPoll();
void HostCheckQuit();  // throws QuitRequest once when asked to
// The poll found nothing: the window backend sleeps a little after a few.
void HostIdle();
// The poll found something.
void HostBusy();
// Applies the script commands due by now (HostMillis).
void HostApplyScript();
// Moves the virtual clock on by ms, applying script commands at their times.
void HostAdvance(uint64_t ms);
// Civil date and time now: seconds since 1970 (as UTC) and the ms within.
void HostCivilNow(int64_t& seconds, int& millis);
// Log line without a time prefix check (the time is added).
void HostLogLine(const std::string& event);

// Graphics module, for the host core.
void GraphicsReset();
uint64_t GraphicsChangeCount();  // grows with every change of pixels or colours

// Window backend (SDL2).
bool WindowCanOpen();  // a display is there (video starts)
bool WindowOpen();     // opens the window; false when it cannot
void WindowClose();
void WindowPump();            // events, and a present when due
void WindowSleep(int ms);     // sleeps while keeping the window alive
void WindowSound(int hertz);  // 0 = off
void WindowCursorChanged();   // the driver pointer was shown or hidden
// For tests: presents the framebuffer now and reads the window's picture
// back at 640 x 480 (one pixel per framebuffer pixel), 3 bytes RGB each.
bool WindowReadBack(std::vector<uint8_t>& rgb);
uint32_t WindowId();  // SDL window id, 0 when none is open

// Text helpers (text.cpp).
size_t DecodeUtf8(const std::string& text, size_t at, char32_t& u);
bool UnicodeToCp437(char32_t u, uint8_t& code);

// Console (console.cpp): picks ANSI or plain output for stdout.
void ConsoleReset();
