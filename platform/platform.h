// The services of the emulated PC that the program uses: graphics on an
// indexed 640 x 480 framebuffer, the 8 x 8 font, keyboard with DOS codes,
// the mouse-driver services, the console text screen, speaker and delay, the
// DOS services (directories, record files with DOS error codes, date and
// time, heap), the run-time error stop, the exit path and the quit request.
//
// The program calls these plain functions only. The services hold their own
// state and call nothing above them; a front end (the SDL window or the
// headless script runner in host/) drives them from outside through
// platform/host.h, and which one runs is invisible here. The printer-port
// registers are in ports/ports.h.
//
// All texts are CP437 byte strings; the conversions (cp437/text.h) come with
// this header. Paths are host paths; "/" stands where a DOS program would
// write "\", and directories end in "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cp437/text.h"

// ---------------------------------------------------------------- graphics --

// Driver and mode numbers and error codes of the graphics library.
constexpr int kDetect = 0;      // driver: automatic detection
constexpr int kDriverMcga = 2;  // adapter reported by DetectGraph
constexpr int kDriverVga = 9;   // standard VGA driver / adapter
constexpr int kVgaHi = 2;       // VGA mode 2: 640 x 480 (16 colours)
constexpr int kGrOk = 0;
constexpr int kGrNotDetected = -2;   // graphics hardware not detected
constexpr int kGrFileNotFound = -3;  // driver file not found
constexpr int kGrError = -11;        // general error
constexpr int kCopyPut = 0;          // PutImage mode: copy

using DetectHook = int (*)();  // returns a mode number, or kGrError

// Registers a user driver by name with its detection hook; returns its
// driver number (above 9). InitGraph with kDetect then asks the hook.
int InstallUserDriver(const std::string& name, DetectHook hook);
// Hardware detection: the adapter (kDriverVga when a display can be opened,
// otherwise a negative code) and its highest mode.
void DetectGraph(int& driver, int& mode);
// Enters graphics mode. driver kDetect tries the registered user drivers; the
// path is where driver files would be looked for. Sets GraphResult.
void InitGraph(int& driver, int& mode, const std::string& path);
int GraphResult();                    // last error code, then reset to kGrOk
std::string GraphErrorMsg(int code);  // the library's text for a code
void CloseGraph();                    // leave graphics mode (harmless twice)
bool GraphicsActive();
int GetMaxX();
int GetMaxY();
int GetMaxColor();
void SetColor(int colour);
int GetColor();
void Line(int x1, int y1, int x2, int y2);
void Rectangle(int x1, int y1, int x2, int y2);
void PutPixel(int x, int y, int colour);
int GetPixel(int x, int y);
// Image format: width and height as 16-bit little-endian, then one byte per
// pixel row by row; a w x h rectangle needs w * h + 4 bytes.
uint32_t ImageSize(int x1, int y1, int x2, int y2);
void GetImage(int x1, int y1, int x2, int y2, void* buffer);
void PutImage(int x, int y, const void* buffer, int mode);
// Default 8 x 8 font only; direction 0 (horizontal); size 0 and 1 draw 8 x 8,
// size 2 doubles every pixel.
void SetTextStyle(int font, int direction, int size);
void OutTextXY(int x, int y, const std::string& cp437);
// 16-colour mode: one palette entry, 6-bit components.
void SetRGBPalette(int entry, int red, int green, int blue);
// Video BIOS 10h/1012h: load count DAC registers from first, 3 bytes each.
void VideoSetDacBlock(int first, int count, const uint8_t* rgb);

// ---------------------------------------------------------------- keyboard --

bool KeyPressed();  // a key code is waiting (a poll)
uint8_t ReadKey();  // next code; waits for one. Extended keys: 0, scan code.

// ------------------------------------------------------------------- mouse --

int MouseReset();  // function 0: 0 when no driver, else the button count
void MouseShow();  // function 1 (driver pointer)
void MouseHide();  // function 2
void MouseGetState(uint16_t& buttons, uint16_t& x, uint16_t& y);  // function 3
void MouseSetRangeX(int minX, int maxX);                          // function 7
void MouseSetRangeY(int minY, int maxY);                          // function 8

// ----------------------------------------------------------------- console --

void ConClear();
void ConGotoXY(int column, int row);  // 1-based, as on the DOS text screen
void ConTextColor(int colour);        // 0..15, the DOS text colours
void ConWrite(const std::string& cp437);
void ConWriteLn(const std::string& cp437 = std::string());
// One line, without its end; false when the console input is closed.
bool ConReadLine(std::string& line);

// --------------------------------------------------------- speaker, timing --

void Sound(int hertz);
void NoSound();
void Delay(int milliseconds);

// Marks a wait for the user or for time (a key, a click, an input field, a
// countdown, a pause) for as long as it lives. Inside one, polls of the
// keyboard, the mouse or the clock that find nothing let the window backend
// sleep between them; every other poll returns at once, so a command's own
// work and drawing run at full speed. Waits nest; ReadKey waiting for a key
// is one by itself, and Delay always sleeps. Headless runs are not affected.
class WaitScope {
 public:
  WaitScope();
  ~WaitScope();
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// ------------------------------------------------------------ DOS services --

// Date with day of week (0 = Sunday) and time; each call is a clock poll.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);

std::string GetCurrentDir();             // absolute, ending in "/"
int ChangeDir(const std::string& path);  // 0 or a DOS error code
int MakeDir(const std::string& path);    // 0 or a DOS error code

// DOS I/O error codes (errno mapped as the host contract says).
constexpr int kDosFileNotFound = 2;
constexpr int kDosPathNotFound = 3;
constexpr int kDosTooManyFiles = 4;
constexpr int kDosAccessDenied = 5;
constexpr int kDosDiskReadError = 100;   // short read
constexpr int kDosDiskWriteError = 101;  // disk full
constexpr int kDosFileNotOpen = 103;
constexpr int kDosWriteProtected = 150;
int DosErrorFromErrno(int err);
// The run-time library's text for an error code (DOS, I/O and run-time
// errors alike), as the run-time error stop writes it.
std::string DosErrorText(int code);

// A file of the program. Writes made through DosCreate go to a temporary name
// in the same directory and appear under the real name only at a successful
// DosClose, so a file is there whole or not at all.
struct DosFile {
  int fd = -1;
  bool writing = false;
  std::string path;      // the name the program asked for
  std::string tempPath;  // where the data goes until DosClose renames it
};
int DosOpenRead(DosFile& file, const std::string& path);
// noFollow: refuse to write through a symbolic link at the final name.
int DosCreate(DosFile& file, const std::string& path, bool noFollow = false);
// Reads exactly size bytes; a short read gives kDosDiskReadError and *got.
int DosRead(DosFile& file, void* buffer, uint32_t size, uint32_t* got = nullptr);
int DosWrite(DosFile& file, const void* buffer, uint32_t size);
int DosSeek(DosFile& file, uint32_t offset);
int DosClose(DosFile& file);     // commits a written file (rename)
void DosAbandon(DosFile& file);  // drops a written file, keeps the old one
int DosErase(const std::string& path);
bool DosFileExists(const std::string& path);

// Emulated DOS heap with a byte budget (host option --heap).
int32_t HeapMemAvail();           // free bytes
void* HeapGetMem(uint32_t size);  // nullptr when size > free
void HeapFreeMem(void* block, uint32_t size);

// -------------------------------------------------------------------- exit --

// The exit chain: the program installs its hook by saving the old value and
// storing its own; the host calls exitProc once when the program ends.
extern void (*exitProc)();

// Ends the program with an exit code: unwinds to the host, which runs the
// exit chain, flushes and returns the code from main.
[[noreturn]] void HaltProgram(int code);
// The run-time error stop: runs the services' exit procedures (the graphics
// leaves graphics mode), writes "Runtime error N" with the code's meaning on
// the standard output and ends with exit code N.
[[noreturn]] void RunError(int code);

// -------------------------------------------------------------- host side --

// Event log (--log): one line with the virtual time in ms.
void HostLog(const std::string& event);
// Milliseconds on the host clock (virtual in headless runs); reading it is not
// a poll and takes no time.
uint64_t HostMillis();
// Device time: a device access just took this many microseconds (the
// simulated camera charges 1 µs for every port access, as a printer port
// takes). Headless, the virtual clock moves on by it (the µs short of a whole
// ms are kept for the next charge), and script commands fall due as the clock
// passes them, so a key typed during a readout arrives during the readout.
// In the window the caller is held to real time: it sleeps while it is ahead
// of the time charged so far and never spins. Not a poll.
void HostChargeMicros(uint32_t micros);
// Raw access for tests and screenshots.
const uint8_t* HostFramebuffer();  // 640 * 480 colour indices
// 256 * 3 six-bit components: the colour each index shows (the DAC in the
// 256-colour mode; in the 16-colour mode entries 0..15 are the 16 colours as
// the palette registers select them from the DAC).
const uint8_t* HostPalette();

// An end of the program was asked for from outside (SIGINT, SIGTERM, the
// window's close button, the script command "quit"). The main loop checks it
// and ends like the Exit command. The request also queues one Esc (27) at
// the next poll, and while it is set ReadKey returns 27 when no key is
// queued, so no wait for a key blocks.
bool HostQuitRequested();

// What the next poll of the keyboard, the mouse or the clock (or a Delay)
// throws, once, after a quit request when the program has asked for it with
// HostUnwindOnQuit: whatever dialog or wait is running then, the program
// goes straight to its shutdown, like the Exit command. Without it a quit
// request only arrives as the Esc key above.
struct QuitRequest {};
void HostUnwindOnQuit(bool on);

// Hooks the port registry sets for the simulated camera (null when it is not
// selected). hostCameraCommand gets the rest of a script line "camera ..." at its time
// and answers false for a command it does not know (the run then stops with
// the script line's number). hostCameraControl gets the window's camera
// controls, which never reach the program.
extern bool (*hostCameraCommand)(const std::string& command);
constexpr int kCameraFocus = 0;  // mouse wheel: amount = steps (+ away from the user)
constexpr int kCameraCap = 1;    // F2: toggle the cap
constexpr int kCameraFlat = 2;   // F3: toggle the flat panel
extern void (*hostCameraControl)(int what, int amount);

// What HaltProgram throws; the host entry catches it. Tests that call the
// program's procedures directly may catch it too.
struct ProgramExit {
  int code;
};

// What the host throws when it ends a run that the program did not end: the
// script is used up (code 125, "script exhausted") or a script command fails
// (code 2). Nothing of the program's exit chain runs; the host entry catches
// it.
struct HostAbort {
  int code;
};
