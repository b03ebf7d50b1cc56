// The SDL2 window, the front end that shows the machine to a person: it
// reads the framebuffer and shows it integer-scaled with nearest neighbour,
// at most 60 times a second and only after a change; it feeds keyboard and
// mouse events to the services as DOS key codes and mouse-driver state,
// plays the speaker as a square wave, and passes the camera controls (wheel,
// F2, F3) to the simulated camera. Closing the window, or Ctrl-C in it, is a
// quit request. The services reach it only through the hooks WindowAttach
// sets.
#include "host/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cp437/text.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace {

struct WindowRecord {
  bool videoStarted = false;
  bool noDisplayReported = false;  // the no-display line was written
  SDL_Window* window = nullptr;
  SDL_Surface* frame = nullptr;       // 640 x 480 in 32-bit colour, blitted scaled to the window
  int scale = 1;                      // the window's integer scale
  int left = 0, top = 0;              // where the scaled picture starts in the window
  uint64_t presentedChanges = ~0ull;  // GraphicsChangeCount at the last present
  uint32_t lastPresentMs = 0;         // SDL ticks
  bool exposed = false;               // the window needs a repaint
  bool audioTried = false;            // the sound device was opened, or tried, at the first tone
  bool audioStarted = false;          // SDL's audio subsystem is up
  SDL_AudioDeviceID audio = 0;
  int sampleRate = 48000;
  double phase = 0;                 // square-wave phase, 0..1
  std::vector<uint8_t> shownFrame;  // framebuffer and palette at the last present
  uint64_t seenChanges = 0;         // GraphicsChangeCount at the last pump
  uint32_t lastChangeMs = 0;        // SDL ticks when the pump last saw drawing
};

// Drawing is taken as finished once nothing has been drawn for this long, so
// a half-done redraw (the pointer taken off for a panel redraw, say) is never
// shown; a Delay presents at once, since the program draws nothing while it
// waits.
constexpr uint32_t kQuietMs = 8;

WindowRecord win;
std::atomic<int> toneHertz{0};  // read by the audio thread

// One line on stderr when no window can be opened, however often it is tried.
void ReportNoDisplay() {
  if (win.noDisplayReported) return;
  std::fprintf(stderr, "no display to open a window on; use --headless to run without one\n");
  win.noDisplayReported = true;
}

bool StartVideo() {
  if (win.videoStarted) return true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the host handles SIGINT and SIGTERM
  // The window surface in plain memory (shared with the X server where it can
  // be): small updates need no graphics context at all.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    ReportNoDisplay();
    return false;
  }
  // Without a display SDL falls back to drivers that show nothing; a program
  // running there would be invisible and could not be ended from its screen.
  // They are taken only when SDL_VIDEODRIVER names them.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  const bool invisible = driver != nullptr && (std::strcmp(driver, "offscreen") == 0 ||
                                               std::strcmp(driver, "dummy") == 0);
  if (invisible && (asked == nullptr || std::strcmp(asked, driver) != 0)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    ReportNoDisplay();
    return false;
  }
  win.videoStarted = true;
  return true;
}

int ChooseScale() {
  if (host.settings.scale > 0) return host.settings.scale;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (usable.w < 1280 || usable.h < 1000)) return 1;
  return 2;
}

// The window's integer scale and the offsets that centre the picture.
void PlacePicture(const SDL_Surface* surface) {
  win.scale = std::max(1, std::min(surface->w / kScreenWidth, surface->h / kScreenHeight));
  win.left = (surface->w - kScreenWidth * win.scale) / 2;
  win.top = (surface->h - kScreenHeight * win.scale) / 2;
}

// Shows the framebuffer: only the rectangle that differs from what the window
// shows, or everything after an expose, a resize or a palette change. Only
// that rectangle is scaled and sent to the display, so a clock tick costs a
// strip of pixels rather than a whole frame.
void Present() {
  if (!win.window || !win.frame) return;
  SDL_Surface* surface = SDL_GetWindowSurface(win.window);
  if (!surface) return;
  const uint8_t* frame = HostFramebuffer();
  const uint8_t* pal = HostPalette();
  const size_t frameBytes = size_t(kScreenWidth) * kScreenHeight;
  const bool whole = win.exposed || win.shownFrame.size() != frameBytes + 768 ||
                     std::memcmp(win.shownFrame.data() + frameBytes, pal, 768) != 0;
  int x0 = 0, y0 = 0, x1 = kScreenWidth - 1, y1 = kScreenHeight - 1;
  if (!whole) {
    y0 = kScreenHeight;
    y1 = -1;
    x0 = kScreenWidth;
    x1 = -1;
    for (int y = 0; y < kScreenHeight; ++y) {
      const uint8_t* a = frame + size_t(y) * kScreenWidth;
      const uint8_t* b = win.shownFrame.data() + size_t(y) * kScreenWidth;
      if (std::memcmp(a, b, kScreenWidth) == 0) continue;
      y0 = std::min(y0, y);
      y1 = y;
      int l = 0, r = kScreenWidth - 1;
      while (a[l] == b[l]) ++l;
      while (a[r] == b[r]) --r;
      x0 = std::min(x0, l);
      x1 = std::max(x1, r);
    }
  }
  if (y1 >= y0) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
      auto c8 = [](uint8_t v) { return uint8_t((v << 2) | (v >> 4)); };
      colours[i] =
          SDL_MapRGB(win.frame->format, c8(pal[3 * i]), c8(pal[3 * i + 1]), c8(pal[3 * i + 2]));
    }
    for (int y = y0; y <= y1; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(win.frame->pixels) +
                                                  y * win.frame->pitch);
      const uint8_t* in = frame + size_t(y) * kScreenWidth;
      for (int x = x0; x <= x1; ++x) row[x] = colours[in[x]];
    }
    PlacePicture(surface);
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_Rect src{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    SDL_Rect dst{win.left + x0 * win.scale, win.top + y0 * win.scale, src.w * win.scale,
                 src.h * win.scale};
    SDL_BlitScaled(win.frame, &src, surface, &dst);
    if (whole) {
      SDL_UpdateWindowSurface(win.window);
    } else {
      SDL_UpdateWindowSurfaceRects(win.window, &dst, 1);
    }
  }
  win.presentedChanges = GraphicsChangeCount();
  win.lastPresentMs = SDL_GetTicks();
  win.exposed = false;
  win.shownFrame.resize(frameBytes + 768);
  std::memcpy(win.shownFrame.data(), frame, frameBytes);
  std::memcpy(win.shownFrame.data() + frameBytes, pal, 768);
}

// The framebuffer and palette together, to tell a real change from a redraw
// of the same pixels.
bool SameAsShown() {
  const size_t frameBytes = size_t(kScreenWidth) * kScreenHeight;
  if (win.shownFrame.size() != frameBytes + 768) return false;
  return std::memcmp(win.shownFrame.data(), HostFramebuffer(), frameBytes) == 0 &&
         std::memcmp(win.shownFrame.data() + frameBytes, HostPalette(), 768) == 0;
}

void PresentIfDue(bool waiting) {
  if (!win.window) return;
  const uint64_t changes = GraphicsChangeCount();
  const uint32_t now = SDL_GetTicks();
  if (changes != win.seenChanges) {
    win.seenChanges = changes;
    win.lastChangeMs = now;
  }
  if (win.presentedChanges == changes && !win.exposed) return;
  if (now - win.lastPresentMs < 16) return;
  if (!waiting && now - win.lastChangeMs < kQuietMs) return;
  if (!win.exposed && SameAsShown()) {
    win.presentedChanges = GraphicsChangeCount();  // drawn again, but nothing changed
    return;
  }
  Present();
}

void QueueKey(uint8_t code) {
  host.keys.push_back(code);
}
void QueueExtended(uint8_t scan) {
  host.keys.push_back(0);
  host.keys.push_back(scan);
}

void OnKeyDown(const SDL_KeyboardEvent& e) {
  SDL_Keycode k = e.keysym.sym;
  bool ctrl = (e.keysym.mod & KMOD_CTRL) != 0;
  switch (k) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return QueueKey(13);
    case SDLK_ESCAPE:
      return QueueKey(27);
    case SDLK_BACKSPACE:
      return QueueKey(8);
    case SDLK_TAB:
      return QueueKey(9);
    case SDLK_UP:
      return QueueExtended(72);
    case SDLK_DOWN:
      return QueueExtended(80);
    case SDLK_LEFT:
      return QueueExtended(75);
    case SDLK_RIGHT:
      return QueueExtended(77);
    case SDLK_HOME:
      return QueueExtended(71);
    case SDLK_END:
      return QueueExtended(79);
    case SDLK_PAGEUP:
      return QueueExtended(73);
    case SDLK_PAGEDOWN:
      return QueueExtended(81);
    case SDLK_INSERT:
      return QueueExtended(82);
    case SDLK_DELETE:
      return QueueExtended(83);
    case SDLK_F2:
      if (!e.repeat && hostCameraControl) hostCameraControl(kCameraCap, 1);
      return;
    case SDLK_F3:
      if (!e.repeat && hostCameraControl) hostCameraControl(kCameraFlat, 1);
      return;
    default:
      break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F10) return QueueExtended(uint8_t(59 + (k - SDLK_F1)));
  // Ctrl-C asks to quit, as it does in the terminal and as closing the
  // window does. Ctrl with another letter gives the control code, as the PC
  // keyboard does; printable characters come as text input.
  if (ctrl && k == SDLK_c) {
    hostQuitSignal = 1;
    return;
  }
  if (ctrl && k >= SDLK_a && k <= SDLK_z) QueueKey(uint8_t(1 + (k - SDLK_a)));
}

void OnText(const char* text) {
  std::string s(text);
  for (size_t at = 0; at < s.size();) {
    char32_t u;
    at = DecodeUtf8(s, at, u);
    uint8_t code;
    if (u >= 32 && u != 127 && UnicodeToCp437(u, code)) QueueKey(code);  // others are dropped
  }
}

// Window pixels to framebuffer pixels.
void SetMouse(int x, int y) {
  x = (x - win.left) / win.scale;
  y = (y - win.top) / win.scale;
  host.mouseX = std::clamp(x, 0, kScreenWidth - 1);
  host.mouseY = std::clamp(y, 0, kScreenHeight - 1);
}

uint16_t ButtonMask(uint8_t button) {
  return button == SDL_BUTTON_LEFT ? 1 : button == SDL_BUTTON_RIGHT ? 2 : 0;
}

void AudioCallback(void*, Uint8* stream, int length) {
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  int samples = length / 2;
  int hz = toneHertz.load();
  for (int i = 0; i < samples; ++i) {
    if (hz <= 0) {
      out[i] = 0;
      continue;
    }
    out[i] = win.phase < 0.5 ? 3000 : -3000;
    win.phase += double(hz) / win.sampleRate;
    if (win.phase >= 1) win.phase -= 1;
  }
}

void CursorChanged() {
  if (!win.window) return;
  // In the 16-colour mode the host cursor is the driver's pointer (shown at
  // level 0); in the 256-colour mode the program draws its own pointer, so the
  // host cursor is hidden over the window. Text mode shows it.
  bool show;
  if (!GraphicsActive()) {
    show = true;
  } else if (GetMaxColor() == 15) {
    show = host.mouseReady && host.cursorLevel >= 0 && !host.settings.noMouse;
  } else {
    show = false;
  }
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool CanOpen() {
  return StartVideo();
}

bool Open() {
  if (win.window) return true;
  if (!StartVideo()) return false;
  win.scale = ChooseScale();
  win.window = SDL_CreateWindow(host.settings.windowTitle.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, kScreenWidth * win.scale,
                                kScreenHeight * win.scale, SDL_WINDOW_RESIZABLE);
  if (!win.window) return false;
  win.frame =
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Surface* surface = win.frame ? SDL_GetWindowSurface(win.window) : nullptr;
  if (!surface) {
    WindowClose();
    return false;
  }
  PlacePicture(surface);
  SDL_StartTextInput();
  win.presentedChanges = ~0ull;
  Present();
  CursorChanged();
  return true;
}

}  // namespace

void WindowClose() {
  if (win.audio) SDL_CloseAudioDevice(win.audio);
  if (win.audioStarted) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (win.frame) SDL_FreeSurface(win.frame);
  if (win.window) SDL_DestroyWindow(win.window);
  if (win.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  win = WindowRecord{};
  toneHertz = 0;
}

namespace {

void PumpEvents() {
  if (!win.videoStarted) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        hostQuitSignal = 1;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) hostQuitSignal = 1;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          win.exposed = true;
        break;
      case SDL_KEYDOWN:
        OnKeyDown(e.key);
        break;
      case SDL_TEXTINPUT:
        OnText(e.text.text);
        break;
      case SDL_MOUSEMOTION:
        SetMouse(e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONDOWN:
        SetMouse(e.button.x, e.button.y);
        host.mouseButtons |= ButtonMask(e.button.button);
        break;
      case SDL_MOUSEBUTTONUP:
        SetMouse(e.button.x, e.button.y);
        host.mouseButtons &= uint16_t(~ButtonMask(e.button.button));
        break;
      case SDL_MOUSEWHEEL:
        if (hostCameraControl && e.wheel.y != 0) hostCameraControl(kCameraFocus, e.wheel.y);
        break;
      default:
        break;
    }
  }
}

// The front end's turn: the events and a present when due; for a Delay
// (ms > 0) as long as it lasts, presenting at once and applying the script's
// commands as they fall due.
void Run(int ms) {
  if (ms <= 0) {
    PumpEvents();
    PresentIfDue(false);
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    PumpEvents();
    PresentIfDue(true);
    HostApplyScript();
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) break;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
  }
}

// Opens the sound device, once a session. The sound libraries write their
// own lines to stderr for every failed attempt (eight from ALSA without a
// card), so stderr goes to /dev/null meanwhile; a failure is then reported
// in one line of ours, and every later tone is silent (it is still logged).
void OpenAudio() {
  win.audioTried = true;
  const int savedStderr = dup(STDERR_FILENO);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const bool quiet = savedStderr >= 0 && devNull >= 0;
  if (quiet) dup2(devNull, STDERR_FILENO);
  std::string error;
  win.audioStarted = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (win.audioStarted) {
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = AudioCallback;
    win.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (win.audio) win.sampleRate = have.freq > 0 ? have.freq : 48000;
  }
  if (!win.audio) error = SDL_GetError();
  if (quiet) dup2(savedStderr, STDERR_FILENO);
  if (savedStderr >= 0) close(savedStderr);
  if (devNull >= 0) close(devNull);
  if (!win.audio) {
    std::fprintf(stderr, "%s: no sound device (%s); the beeps are silent\n",
                 host.settings.windowTitle.c_str(), error.empty() ? "none found" : error.c_str());
  }
}

void PlayTone(int hertz) {
  if (hertz > 0 && !win.audioTried) OpenAudio();
  toneHertz = hertz;
  if (win.audio) SDL_PauseAudioDevice(win.audio, hertz > 0 ? 0 : 1);
}

}  // namespace

void WindowAttach() {
  host.frontEnd.run = Run;
  host.frontEnd.displayFound = CanOpen;
  host.frontEnd.displayOpen = Open;
  host.frontEnd.tone = PlayTone;
  host.frontEnd.pointerChanged = CursorChanged;
}

uint32_t WindowId() {
  return win.window ? SDL_GetWindowID(win.window) : 0;
}

bool WindowReadBack(std::vector<uint8_t>& rgb) {
  if (!win.window) return false;
  win.exposed = true;  // a whole picture, then read it back from the window surface
  Present();
  SDL_Surface* surface = SDL_GetWindowSurface(win.window);
  if (!surface || surface->w < kScreenWidth || surface->h < kScreenHeight) return false;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  // The integer-scaled picture is centred; sample the middle of each block.
  const int s = win.scale;
  const int bpp = surface->format->BytesPerPixel;
  rgb.assign(size_t(kScreenWidth) * kScreenHeight * 3, 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) +
                          size_t(win.top + y * s + s / 2) * surface->pitch +
                          size_t(win.left + x * s + s / 2) * bpp;
      uint32_t p = 0;
      std::memcpy(&p, at, std::min(bpp, 4));
      uint8_t* o = &rgb[(size_t(y) * kScreenWidth + x) * 3];
      SDL_GetRGB(p, surface->format, &o[0], &o[1], &o[2]);
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  return true;
}
