// Fuzz entry point of the FITS tool's image reader: an image file is decoded
// and checked, and a file that passes is converted to FITS and to the PNG
// preview. Built only where the FITS tool's conversion library is.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "tools/fits_convert.h"

namespace {

void Fail(const std::string& what) {
  std::fprintf(stderr, "fits: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Reads, and where the file passes the checks, converts. A refusal always
// says why.
void ReadAndConvert(const std::vector<uint8_t>& bytes) {
  ImageFileData image;
  std::string error;
  if (!ParseImageFile(bytes, image, error)) {
    if (error.empty()) Fail("a file refused without a message");
    return;
  }
  const int n = image.header.samplesPerRow;
  if (n != 320 && n != 712) Fail("taken with " + std::to_string(n) + " samples per row");
  if (image.samples.size() != size_t(n) * kFitsRows) Fail("samples missing");
  for (uint16_t s : image.samples) {
    if (s > 4095) Fail("a sample above 4095 taken");
  }
  ExportOptions options;
  options.sourceName = "FUZZ.IMG";
  options.kind = ImageKind::FromFlags;
  StandardPreviewPalette(options.palette);
  std::vector<uint8_t> fits, png;
  if (BuildFitsBytes(image, options, fits, error)) {
    if (fits.empty() || fits.size() % 2880 != 0) Fail("a FITS file that is not whole blocks");
  }
  options.stretch = PreviewStretch::MinMax;
  if (BuildPngBytes(image, options, png, error) && png.size() < 8) Fail("an empty preview");
}

}  // namespace

int FuzzFitsReader(const uint8_t* data, size_t size) {
  // The input as it is: mostly the size and header checks.
  const std::vector<uint8_t> raw(data, data + size);
  ReadAndConvert(raw);

  // The input as a whole image file: the header from its first 512 bytes
  // (the missing ones 0), samples per row and row count as the header gives
  // them when they are an image file's, and the rows filled with the rest of
  // the input over and over, so that the checks of the rows and the
  // conversion see fuzzed data.
  std::vector<uint8_t> header(raw.begin(), raw.begin() + std::min<size_t>(size, kFitsHeaderBytes));
  header.resize(kFitsHeaderBytes, 0);
  int32_t n = 0;
  std::memcpy(&n, header.data(), 4);
  if (n != 320 && n != 712) return 0;
  const size_t rows = size_t(kFitsRows) * 4 * size_t(n);
  std::vector<uint8_t> file = header;
  file.resize(kFitsHeaderBytes + rows, 0);
  if (size > size_t(kFitsHeaderBytes)) {
    const size_t have = size - kFitsHeaderBytes;
    for (size_t i = 0; i < rows; ++i)
      file[kFitsHeaderBytes + i] = data[kFitsHeaderBytes + i % have];
  }
  ReadAndConvert(file);
  return 0;
}
