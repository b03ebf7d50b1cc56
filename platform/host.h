// The side of the services that the front ends drive (host/: the session,
// the headless script runner, the SDL window): the settings the services
// start with, the machine's record (the clock, the keyboard queue and the
// mouse, heap accounting, open files), the hooks through which the clock
// runs the script and the services let a front end run, and the front end's
// reads of the framebuffer. The services never call a front end by name.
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

// The front end that shows the machine to a person (the window), as the
// services see it: the front end sets these at the start of a session. A
// headless session keeps the ones here, which do nothing: its display is
// the framebuffer alone.
struct FrontEndHooks {
  // Lets the front end run: take its events and present the framebuffer
  // when due. ms = 0 from the polls and the device charges in real time;
  // ms > 0 for a Delay of that long, presenting at once.
  void (*run)(int ms) = [](int) {};
  // DetectGraph: a display is there.
  bool (*displayFound)() = [] { return true; };
  // InitGraph: show the framebuffer; false when it cannot.
  bool (*displayOpen)() = [] { return true; };
  // The speaker's tone, 0 = off.
  void (*tone)(int hertz) = [](int) {};
  // The driver's pointer or the graphics mode changed.
  void (*pointerChanged)() = [] {};
};

struct HostRecord {
  PlatformSettings settings;
  bool started = false;   // a session runs
  bool realTime = false;  // the clock is the real one (a front end shows the machine)
  FrontEndHooks frontEnd;
  uint64_t virtualMs = 0;  // ms since the start (headless)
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
  // idle pacing (real time)
  int openWaits = 0;        // WaitScopes open: polls that find nothing may sleep
  int emptyPolls = 0;       // polls in a row inside them that found nothing
  uint64_t pollSleeps = 0;  // sleeps of those polls since the start (for tests)
  // device time (HostChargeMicros)
  uint32_t chargedMicros = 0;                          // charged, not yet a whole ms
  std::chrono::steady_clock::time_point deviceDue;     // real time: where the charges have got to
  std::chrono::steady_clock::time_point devicePumped;  // real time: the front end's last turn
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
  // the services' exit procedures (AddExitProcedure), in the order registered
  std::vector<void (*)()> exitProcedures;
  // speaker
  int toneHz = 0;  // 0 = off
};

extern HostRecord host;
extern volatile std::sig_atomic_t hostQuitSignal;

// One poll of keyboard, mouse or clock: +1 ms on the virtual clock, or the
// front end's turn in real time; due script commands.
void HostPoll();
void HostCheckQuit();  // throws QuitRequest once when asked to
// The poll found nothing: inside a wait (WaitScope) in real time it sleeps a
// little after a few; elsewhere it returns at once.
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

// Registers a service's exit procedure (once however often it is asked):
// RunError runs them, the last registered first, before it writes its line.
void AddExitProcedure(void (*procedure)());

// Console (console.cpp): picks ANSI or plain output for stdout.
void ConsoleReset();
