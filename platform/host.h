// The host's own records shared by the platform files and the host entry:
// the settings the services start with, the virtual clock, the script hooks
// the clock runs, keyboard queue and mouse, heap accounting, open files, and
// the hooks between the clock, the graphics and the window backend.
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

// What the host services start with; the host entry fills it in from its
// options at the start of a session.
struct PlatformSettings {
  bool headless = false;        // headless framebuffer, script, virtual clock
  int64_t clockStart = 0;       // s: civil start time counted as if UTC
  int64_t heapBudget = 655360;  // bytes
  int scale = 0;                // window scale; 0 = largest that fits, at most 2
  bool noMouse = false;
  int graphicsFaultCode = 0;    // InitGraph result forced by --graphics-fault; 0 = none
  int graphicsFaultCount = -1;  // how many InitGraph calls fail; -1 = all
  int64_t diskFullAfter = -1;   // bytes DosWrite accepts before failing with 101; -1 = no limit
  int writeProtect = 0;         // DosCreate calls that fail with 150 (--write-protect)
  std::string windowTitle;      // the window's title: the program's name
};

// The input script as the clock runs it: the host entry sets these hooks at
// the start of a session; without them there are no commands.
struct ClockScript {
  // The time of the next command not yet applied; false when none is left.
  bool (*next)(uint64_t& atMs) = nullptr;
  void (*applyNext)() = nullptr;  // applies that command (throws HostAbort when it fails)
  uint64_t endMs = 0;             // time of the last command
};

struct HostRecord {
  PlatformSettings settings;
  bool started = false;     // a session runs
  bool windowMode = false;  // the SDL window backend is selected
  uint64_t virtualMs = 0;   // ms since the start (headless)
  std::chrono::steady_clock::time_point realStart;
  ClockScript script;   // the commands the clock applies at their times
  FILE* log = nullptr;  // the event log (--log), or none
  // keyboard
  std::deque<uint8_t> keys;    // DOS codes waiting
  bool quitUnwind = false;     // HostUnwindOnQuit: polls throw QuitRequest
  bool quitUnwound = false;    // it was thrown
  bool quitKeyQueued = false;  // the Esc that announces a quit request was queued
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
