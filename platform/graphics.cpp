// Graphics: the BGI-style library on an indexed 640 x 480 framebuffer with a
// 256-entry DAC of 6-bit components, in a 256-colour mode (user driver) and the
// standard VGA 16-colour mode; lines, rectangles, pixels, images, the 8 x 8
// font at sizes 1 and 2, palette loading. A front end that shows the machine
// reads the framebuffer and is asked for its display through its hooks; a
// headless session only keeps the framebuffer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

// Indexed by the character's byte value; each of the eight bytes is one pixel row from the top,
// with bit 7 the leftmost pixel, as OutTextXY reads it.
constexpr uint8_t kFont8x8[256][8] = {
#include "font8x8.inc"
};

// The 16 colours of the VGA 16-colour mode select these DAC registers.
constexpr uint8_t kPaletteRegisters[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

// The 16 standard colours, 6-bit red, green, blue.
constexpr uint8_t kStandardColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

// The position in gfx.userDrivers is the driver number less 10, so entries must not be reordered
// or removed while a program holds a number.
struct UserDriver {
  std::string name;
  DetectHook hook = nullptr;
};

struct GraphicsRecord {
  uint8_t frame[kScreenWidth * kScreenHeight] = {};  // colour indices
  uint8_t dac[256][3] = {};                          // 6-bit components
  uint8_t shown[256][3] = {};                        // what each index shows, for HostPalette
  bool active = false;                               // in graphics mode
  bool sixteenColours = false;                       // VGA 16-colour mode
  int maxColour = 15;
  // Always equals maxColour, 15 or 255. Both are all ones in binary, so an AND wraps any colour
  // into range: 17 becomes 1 in the 16-colour mode.
  uint8_t colourMask = 15;
  int colour = 15;     // current drawing colour
  int textSize = 1;    // character magnification
  int result = kGrOk;  // for GraphResult
  std::vector<UserDriver> userDrivers;
  uint64_t changes = 0;
};

GraphicsRecord gfx;

// The cast turns a negative coordinate into a huge unsigned value, so one comparison per axis
// rejects both sides of the screen.
inline void Plot(int x, int y, uint8_t c) {
  if (unsigned(x) < unsigned(kScreenWidth) && unsigned(y) < unsigned(kScreenHeight))
    gfx.frame[y * kScreenWidth + x] = c;
}

void HorizontalLine(int x1, int x2, int y, uint8_t c) {
  if (unsigned(y) >= unsigned(kScreenHeight)) return;
  if (x1 > x2) std::swap(x1, x2);
  x1 = std::max(x1, 0);
  x2 = std::min(x2, kScreenWidth - 1);
  // A span wholly off screen ends up reversed after clipping, such as 700..800 becoming 700..639.
  // Without this test the length would wrap to a huge size in memset.
  if (x1 > x2) return;
  std::memset(gfx.frame + y * kScreenWidth + x1, c, size_t(x2 - x1 + 1));
}

// Loads the start palette of a mode into the DAC.
void LoadModePalette(bool sixteen) {
  std::memset(gfx.dac, 0, sizeof gfx.dac);
  if (sixteen) {
    // The 64 colours of the EGA scheme (rgbRGB bits) in DAC 0..63, which the
    // 16 palette registers pick from.
    for (int n = 0; n < 64; ++n) {
      // Each component adds 42 for its strong bit and 21 for its weak one. For n = 20 (binary
      // 010100) that gives red 42, green 21, blue 0: the brown that palette register 6 selects.
      gfx.dac[n][0] = uint8_t(42 * ((n >> 2) & 1) + 21 * ((n >> 5) & 1));
      gfx.dac[n][1] = uint8_t(42 * ((n >> 1) & 1) + 21 * ((n >> 4) & 1));
      gfx.dac[n][2] = uint8_t(42 * (n & 1) + 21 * ((n >> 3) & 1));
    }
  } else {
    // Only the first 16 entries get a colour; the other 240 stay black until the program loads
    // them.
    std::memcpy(gfx.dac, kStandardColours, sizeof kStandardColours);
  }
}

// The bound also keeps the arithmetic in Line small: differences reach at most 65535, so doubling
// the error term cannot overflow an int.
bool InRange16(int v) {
  return v >= -32768 && v <= 32767;
}

}  // namespace

// ------------------------------------------------------------ host side --

void GraphicsReset() {
  // Swapping with an empty vector gives the storage back as well, which clear() need not do.
  // Driver numbers handed out earlier are no longer valid after this.
  std::vector<UserDriver> none;
  gfx.userDrivers.swap(none);
  std::memset(gfx.frame, 0, sizeof gfx.frame);
  LoadModePalette(false);
  gfx.active = false;
  gfx.sixteenColours = false;
  gfx.maxColour = 15;
  gfx.colourMask = 15;
  gfx.colour = 15;
  gfx.textSize = 1;
  gfx.result = kGrOk;
  // The counter goes on rather than back to zero, so a reader that compares it with an earlier
  // value still notices the reset.
  ++gfx.changes;
}

uint64_t GraphicsChangeCount() {
  return gfx.changes;
}

const uint8_t* HostFramebuffer() {
  return gfx.frame;
}

// Rebuilds the table in gfx.shown on every call and returns the same pointer each time, so a
// caller that wants to keep an older palette must copy it.
const uint8_t* HostPalette() {
  std::memcpy(gfx.shown, gfx.dac, sizeof gfx.shown);
  if (gfx.sixteenColours) {
    // Index 6, for example, shows DAC register 20. The source is gfx.dac and not gfx.shown,
    // because entries already replaced there could be picked again.
    for (int i = 0; i < 16; ++i) std::memcpy(gfx.shown[i], gfx.dac[kPaletteRegisters[i]], 3);
  }
  return &gfx.shown[0][0];
}

// ------------------------------------------------------------- start-up --

int InstallUserDriver(const std::string& name, DetectHook hook) {
  // Installing a known name again replaces only its hook, so the driver keeps its number.
  for (size_t i = 0; i < gfx.userDrivers.size(); ++i) {
    if (gfx.userDrivers[i].name == name) {
      gfx.userDrivers[i].hook = hook;
      return int(10 + i);
    }
  }
  gfx.userDrivers.push_back({name, hook});
  return int(10 + gfx.userDrivers.size() - 1);
}

void DetectGraph(int& driver, int& mode) {
  if (!host.frontEnd.displayFound()) {
    driver = kGrNotDetected;
    mode = 0;
    return;
  }
  driver = kDriverVga;
  mode = kVgaHi;
}

// Both driver and mode are read and written. The checks run first, and a failure puts the code
// into driver and gfx.result but leaves the active flag, the frame and the palette as they were.
void InitGraph(int& driver, int& mode, const std::string& path) {
  (void)path;  // there are no driver files: the backend is the driver
  // Counted before the test, so a graphicsFaultCount of 2 fails the first two calls and lets the
  // third through; a negative count fails every call.
  ++host.initGraphCalls;
  auto fail = [&](int code) {
    gfx.result = code;
    driver = code;
  };
  if (host.settings.graphicsFaultCode != 0 &&
      (host.settings.graphicsFaultCount < 0 ||
       host.initGraphCalls <= host.settings.graphicsFaultCount)) {
    return fail(host.settings.graphicsFaultCode);
  }
  bool sixteen = false;
  if (driver == kDetect) {
    bool chosen = false;
    // Hooks are asked in the order of registration and the first that returns a mode of 0 or more
    // wins. A null hook counts as not detected.
    for (size_t i = 0; i < gfx.userDrivers.size() && !chosen; ++i) {
      int m = gfx.userDrivers[i].hook ? gfx.userDrivers[i].hook() : kGrError;
      if (m >= 0) {
        driver = int(10 + i);
        mode = m;
        chosen = true;
      }
    }
    // With no user driver willing, detection falls back to the standard VGA driver and so to the
    // 16-colour mode.
    if (!chosen) {
      int d, m;
      DetectGraph(d, m);
      if (d < 0) return fail(d);
      driver = d;
      mode = m;
    }
  }
  // With one user driver installed, only 9 and 10 pass here; 11 ends in -4.
  if (driver == kDriverVga) {
    if (mode != kVgaHi) return fail(-10);
    sixteen = true;
  } else if (driver >= 10 && driver < int(10 + gfx.userDrivers.size())) {
    if (mode != 2) return fail(-10);  // the user driver's 640 x 480 mode
  } else {
    return fail(-4);
  }
  // The display is opened before any state changes, so a refusal does not disturb the present
  // screen.
  if (!host.frontEnd.displayOpen()) return fail(kGrNotDetected);
  AddExitProcedure(CloseGraph);  // a run-time error stop leaves graphics mode

  gfx.active = true;
  gfx.sixteenColours = sixteen;
  gfx.maxColour = sixteen ? 15 : 255;
  gfx.colourMask = uint8_t(gfx.maxColour);
  gfx.colour = gfx.maxColour;
  gfx.textSize = 1;
  std::memset(gfx.frame, 0, sizeof gfx.frame);
  LoadModePalette(sixteen);
  gfx.result = kGrOk;
  ++gfx.changes;
  // Comes after the state is set, so a front end that asks GraphicsActive from this hook gets the
  // new answer.
  host.frontEnd.pointerChanged();
}

// Reading clears the code, so a second call returns kGrOk; a caller that needs the code twice must
// store it.
int GraphResult() {
  int r = gfx.result;
  gfx.result = kGrOk;
  return r;
}

std::string GraphErrorMsg(int code) {
  switch (code) {
    case 0:
      return "No error";
    case -1:
      return "Graphics not initialized";
    case -2:
      return "Graphics hardware not detected";
    case -3:
      return "Device driver file not found";
    case -4:
      return "Invalid device driver file";
    case -5:
      return "Not enough memory to load driver";
    case -6:
      return "Out of memory in scan fill";
    case -7:
      return "Out of memory in flood fill";
    case -8:
      return "Font file not found";
    case -9:
      return "Not enough memory to load font";
    case -10:
      return "Invalid graphics mode for selected driver";
    case -11:
      return "Graphics error";
    case -12:
      return "Graphics I/O error";
    case -13:
      return "Invalid font file";
    case -14:
      return "Invalid font number";
    case -15:
      return "Invalid device number";
    case -18:
      return "Invalid version number";
    default:
      return "Graphics error (" + std::to_string(code) + ")";
  }
}

void CloseGraph() {
  // The framebuffer keeps the last graphics screen for the final screenshot.
  gfx.active = false;
  host.frontEnd.pointerChanged();
}

bool GraphicsActive() {
  return gfx.active;
}
int GetMaxX() {
  return kScreenWidth - 1;
}
int GetMaxY() {
  return kScreenHeight - 1;
}
int GetMaxColor() {
  return gfx.maxColour;
}
void SetColor(int colour) {
  gfx.colour = colour & gfx.colourMask;
}
int GetColor() {
  return gfx.colour;
}

// --------------------------------------------------------------- drawing --

void Line(int x1, int y1, int x2, int y2) {
  if (!gfx.active) return;
  ++gfx.changes;
  uint8_t c = uint8_t(gfx.colour);
  // Coordinates are 16-bit in the library; a line beyond that is not drawn.
  if (!InRange16(x1) || !InRange16(y1) || !InRange16(x2) || !InRange16(y2)) return;
  if (y1 == y2) return HorizontalLine(x1, x2, y1, c);
  // Besides saving the walk, this guarantees for a vertical line that x1 lies on the screen, which
  // the direct frame writes below depend on.
  if (std::max(x1, x2) < 0 || std::min(x1, x2) >= kScreenWidth || std::max(y1, y2) < 0 ||
      std::min(y1, y2) >= kScreenHeight)
    return;
  if (x1 == x2) {
    int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), kScreenHeight - 1);
    for (int y = top; y <= bottom; ++y) gfx.frame[y * kScreenWidth + x1] = c;
    return;
  }
  // Always drawn from the left end, so a line and its reverse set the same pixels.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  // Bresenham's error term, stepping x, y or both per pixel. From (0,0) to (3,1), dx = 3, dy = -1
  // and err starts at 2; the pixels set are (0,0), (1,0), (2,1) and (3,1).
  int err = dx + dy;
  for (;;) {
    // Clipping is done per pixel and the walk includes the off-screen part, so a line that crosses
    // an edge keeps its exact slope.
    Plot(x1, y1, c);
    if (x1 == x2 && y1 == y2) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void Rectangle(int x1, int y1, int x2, int y2) {
  Line(x1, y1, x2, y1);
  Line(x2, y1, x2, y2);
  Line(x2, y2, x1, y2);
  Line(x1, y2, x1, y1);
}

void PutPixel(int x, int y, int colour) {
  if (!gfx.active) return;
  ++gfx.changes;
  Plot(x, y, uint8_t(colour & gfx.colourMask));
}

int GetPixel(int x, int y) {
  if (!gfx.active || unsigned(x) >= unsigned(kScreenWidth) ||
      unsigned(y) >= unsigned(kScreenHeight))
    return 0;
  return gfx.frame[y * kScreenWidth + x];
}

// Both corners belong to the image and may come in any order: (0,0) to (9,4) gives 10 * 5 + 4 = 54
// bytes.
uint32_t ImageSize(int x1, int y1, int x2, int y2) {
  uint32_t w = uint32_t(std::abs(x2 - x1)) + 1, h = uint32_t(std::abs(y2 - y1)) + 1;
  return w * h + 4;
}

// The buffer must hold ImageSize bytes for the same corners. Pixels off the screen are stored as
// 0, so the block keeps its full size.
void GetImage(int x1, int y1, int x2, int y2, void* buffer) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  out[0] = uint8_t(w);
  out[1] = uint8_t(w >> 8);
  out[2] = uint8_t(h);
  out[3] = uint8_t(h >> 8);
  out += 4;
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) *out++ = uint8_t(GetPixel(x, y));
  }
}

void PutImage(int x, int y, const void* buffer, int mode) {
  if (!gfx.active) return;
  ++gfx.changes;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  int w = in[0] | (in[1] << 8), h = in[2] | (in[3] << 8);
  in += 4;
  for (int row = 0; row < h; ++row) {
    int py = y + row;
    for (int col = 0; col < w; ++col) {
      // The input advances for clipped pixels too; otherwise the rest of the image would shift.
      // The mask keeps every mode's result within the colour range.
      uint8_t v = uint8_t(*in++ & gfx.colourMask);
      int px = x + col;
      if (unsigned(px) >= unsigned(kScreenWidth) || unsigned(py) >= unsigned(kScreenHeight))
        continue;
      uint8_t& p = gfx.frame[py * kScreenWidth + px];
      switch (mode) {
        case 1:
          // Putting the same image twice at the same place restores what was there.
          p ^= v;
          break;  // XOR
        case 2:
          p |= v;
          break;  // OR
        case 3:
          p &= v;
          break;  // AND
        case 4:
          p = uint8_t(~v & gfx.colourMask);
          break;  // NOT
        default:
          p = v;
          break;  // copy
      }
    }
  }
}

// ------------------------------------------------------------------ text --

void SetTextStyle(int font, int direction, int size) {
  (void)font;       // only the 8 x 8 default font exists
  (void)direction;  // texts are horizontal
  gfx.textSize = std::clamp(size, 1, 10);
}

// Only the set bits of a glyph are drawn, so the background shows through between them.
void OutTextXY(int x, int y, const std::string& cp437) {
  if (!gfx.active) return;
  ++gfx.changes;
  const uint8_t c = uint8_t(gfx.colour);
  const int s = gfx.textSize;
  for (size_t i = 0; i < cp437.size(); ++i) {
    const uint8_t* glyph = kFont8x8[uint8_t(cp437[i])];
    int left = x + int(i) * 8 * s;
    // Later characters lie still further right, so the loop can end. Those left of the screen are
    // clipped by the drawing helpers instead.
    if (left >= kScreenWidth) break;
    for (int row = 0; row < 8; ++row) {
      uint8_t bits = glyph[row];
      if (!bits) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!(bits & (0x80 >> bit))) continue;
        if (s == 1) {
          Plot(left + bit, y + row, c);
        } else {
          // Each font pixel becomes an s x s block: at size 2, bit 3 covers columns left + 6 and
          // left + 7 on two rows.
          for (int dy = 0; dy < s; ++dy)
            HorizontalLine(left + bit * s, left + bit * s + s - 1, y + row * s + dy, c);
        }
      }
    }
  }
}

// --------------------------------------------------------------- palette --

void SetRGBPalette(int entry, int red, int green, int blue) {
  if (entry < 0 || entry > 255) return;
  // Masking wraps rather than saturates: 64 becomes 0, not 63.
  gfx.dac[entry][0] = uint8_t(red & 63);
  gfx.dac[entry][1] = uint8_t(green & 63);
  gfx.dac[entry][2] = uint8_t(blue & 63);
  ++gfx.changes;
}

void VideoSetDacBlock(int first, int count, const uint8_t* rgb) {
  for (int i = 0; i < count; ++i) {
    int entry = first + i;
    // An entry out of range is skipped together with its three bytes, so the others keep their
    // colours: first 250 with count 10 sets 250..255. The caller must supply 3 * count bytes.
    if (entry < 0 || entry > 255) continue;
    for (int k = 0; k < 3; ++k) gfx.dac[entry][k] = uint8_t(rgb[3 * i + k] & 63);
  }
  ++gfx.changes;
}
