// Screenshots: the framebuffer as an 8-bit palette PNG whose pixel values are
// the colour indices and whose palette is the shown palette scaled from 6 to
// 8 bits. Written under a temporary name and renamed, so a shot is whole.
#include "host/screenshot.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/host.h"
#include "platform/platform.h"

namespace {

// libpng reports errors by longjmp; this function holds no C++ objects that
// would need unwinding.
bool WritePng(FILE* f, const uint8_t* pixels, const uint8_t* palette6) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, kScreenWidth, kScreenHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    auto scale = [](uint8_t v) { return png_byte((v << 2) | (v >> 4)); };
    colours[i].red = scale(palette6[3 * i]);
    colours[i].green = scale(palette6[3 * i + 1]);
    colours[i].blue = scale(palette6[3 * i + 2]);
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < kScreenHeight; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + y * kScreenWidth));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool HostWriteScreenshot(const std::string& path) {
  if (path.empty()) return false;
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  bool ok = WritePng(f, HostFramebuffer(), HostPalette());
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}
