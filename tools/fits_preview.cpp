// tarvo2fits, the PNG preview: the program's display LUT over the samples
// and its palettes (embedded, or read from a palette file), written by libpng
// in memory.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/state.h"
#include "display/display.h"
#include "tools/fits_common.h"
#include "tools/fits_convert.h"
#include "tools/fits_files.h"

namespace {

#include "fits_palettes.inc"

// 7 header bytes and 256 entries of 4 bytes.
constexpr int kPaletteFileBytes = 1031;

// ------------------------------------------------------------- palettes --

void PaletteFromFile(const uint8_t* file, uint8_t palette[256][3]) {
  // Entries 0 to 15 come from the fixed table whatever the file says. From 16 on, entry i starts
  // at byte 7 + 4 × i, so entry 16 is at 71; its fourth byte is skipped and the mask keeps
  // components within 0..63.
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      palette[i][c] = i < 16 ? fixedColours[i][c] : uint8_t(file[7 + 4 * i + c] & 63);
}

// ------------------------------------------------------------------ PNG --

struct PngSink {
  // Borrowed from the caller of BuildPngBytes; it must outlive the libpng writer.
  std::vector<uint8_t>* bytes;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  PngSink* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  sink->bytes->insert(sink->bytes->end(), data, data + length);
}

// Nothing is buffered here, but the function must exist: given a null flush callback, libpng would
// treat the sink as a FILE.
void PngFlush(png_structp) {}

}  // namespace

// ============================================================== preview ==

std::vector<uint8_t> MapPreviewIndices(const ImageFileData& image, PreviewStretch stretch) {
  int low = 0, high = 4095;
  if (stretch == PreviewStretch::MinMax) {
    // As the program's dynamic scaling: the smallest and largest sample, a
    // flat picture widened by one.
    high = 0;
    // The limits start crossed over, so the first sample already sets both.
    low = 4095;
    for (uint16_t s : image.samples) {
      if (s > high) high = s;
      if (s < low) low = s;
    }
    if (low == high) high = low + 1;
  }
  std::vector<int16_t> lut(4096);
  // These fields belong to the shared program state and are not put back afterwards.
  state.display.lutLow = 0;
  state.display.lutHigh = 4095;
  BuildLut(lut.data(), low, high, 16, 255);
  std::vector<uint8_t> indices(image.samples.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    // The mask keeps the index inside the 4096 table entries.
    const int k = lut[image.samples[i] & 4095];
    // Indices below 32 are raised to 32, so the fixed colours 0 to 15 do not appear in the
    // picture.
    indices[i] = static_cast<uint8_t>(k < 32 ? 32 : k);
  }
  return indices;
}

bool BuildPngBytes(const ImageFileData& image, const ExportOptions& options,
                   std::vector<uint8_t>& png, std::string& error) {
  const int width = image.header.samplesPerRow;
  const std::vector<uint8_t> indices = MapPreviewIndices(image, options.stretch);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    // Widens 6 bits to 8 by repeating the top bits at the bottom: 63 becomes 252 + 3 = 255 and 32
    // becomes 130, so full brightness is reached.
    auto scale = [](uint8_t v) { return png_byte((v << 2) | (v >> 4)); };
    colours[i] = {scale(options.palette[i][0]), scale(options.palette[i][1]),
                  scale(options.palette[i][2])};
  }
  std::vector<png_bytep> rows(kFitsRows);
  // The rows point into indices, which must stay alive and unresized until png_write_png returns.
  for (int r = 0; r < kFitsRows; ++r)
    rows[r] = const_cast<png_bytep>(indices.data() + size_t(r) * width);
  png.clear();
  PngSink sink{&png};
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  if (!writer || !info) {
    // Reached when either creation failed; info is null in both cases, so only the writer may need
    // freeing.
    png_destroy_write_struct(&writer, nullptr);
    error = "libpng could not start";
    return false;
  }
  // libpng reports errors by jumping back to this point. The vectors are all built above it, so
  // the jump skips no destructors. After such a failure png may hold part of a picture.
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    error = "libpng could not write the preview";
    return false;
  }
  png_set_write_fn(writer, &sink, PngWrite, PngFlush);
  png_set_IHDR(writer, info, png_uint_32(width), kFitsRows, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(writer, info, colours.data(), 256);
  png_set_rows(writer, info, rows.data());
  png_write_png(writer, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&writer, &info);
  return true;
}

void StandardPreviewPalette(uint8_t palette[256][3]) {
  static_assert(sizeof kStandardPaletteFile >= kPaletteFileBytes);
  PaletteFromFile(kStandardPaletteFile, palette);
}

void GreyPreviewPalette(uint8_t palette[256][3]) {
  static_assert(sizeof kGreyPaletteFile >= kPaletteFileBytes);
  PaletteFromFile(kGreyPaletteFile, palette);
}

bool LoadPreviewPalette(const std::string& path, uint8_t palette[256][3], std::string& error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  const int fd = OpenRegularFile(path, reason);
  // Once fdopen succeeds, the stream owns the descriptor and fclose closes both. If it fails, the
  // descriptor is still ours to close, after errno has been read, since close may change it.
  FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) {
      reason = std::strerror(errno);
      close(fd);
    }
    error = FitsPrintf("palette %s: %s", path.c_str(), reason.c_str());
    return false;
  }
  bytes.resize(kPaletteFileBytes);
  // At most 1031 bytes are read, so a longer file is accepted and its tail ignored. A shorter one
  // is refused before palette is touched.
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got < size_t(kPaletteFileBytes)) {
    error = FitsPrintf("palette %s: %zu bytes, a palette file has 1031", path.c_str(), got);
    return false;
  }
  PaletteFromFile(bytes.data(), palette);
  return true;
}
