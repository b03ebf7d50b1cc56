// FITS bytes of a BLOB, read with cfitsio from memory.
#include "tests/indi/fits_blob.h"

#include <fitsio.h>

#include <fstream>

#include "tests/indi/indi_server.h"

// Failures are reported in the result: ok stays false and error says why, so callers must look at
// ok before using the pixels. Keywords read before a failure stay in keys.
FitsImage ReadFits(const std::vector<unsigned char>& bytes) {
  FitsImage img;
  fitsfile* f = nullptr;
  int status = 0;
  // cfitsio wants a non-const pointer, but READONLY and the null realloc function mean it neither
  // writes to nor grows the buffer. It reads from bytes directly, so f must be closed before bytes
  // goes away.
  void* mem = const_cast<unsigned char*>(bytes.data());
  size_t size = bytes.size();
  if (fits_open_memfile(&f, "blob.fits", READONLY, &mem, &size, 0, nullptr, &status) != 0) {
    img.error = "fits_open_memfile failed: " + std::to_string(status);
    return img;
  }
  int keyCount = 0;
  fits_get_hdrspace(f, &keyCount, nullptr, &status);
  for (int i = 1; i <= keyCount && status == 0; ++i) {
    char name[FLEN_KEYWORD], value[FLEN_VALUE], comment[FLEN_COMMENT];
    fits_read_keyn(f, i, name, value, comment, &status);
    std::string v = value;
    // A string value comes with its quotes and padding, so it is read again through cfitsio, which
    // removes the quotes. The separate status keeps a failure here from ending the loop.
    if (v.size() >= 2 && v.front() == '\'') {
      char text[FLEN_VALUE];
      int s = 0;
      fits_read_string_key(f, name, 1, FLEN_VALUE, text, nullptr, nullptr, &s);
      v = text;
      while (!v.empty() && v.back() == ' ') v.pop_back();
    }
    // A keyword that occurs more than once, such as HISTORY, keeps its last value only.
    img.keys[name] = v;
  }
  int naxis = 0;
  long axes[2] = {0, 0};
  // The equivalent type takes scaling into account: 16-bit data with BZERO 32768 gives 20
  // (USHORT_IMG), not the 16 in the header.
  fits_get_img_equivtype(f, &img.bitpix, &status);
  fits_get_img_dim(f, &naxis, &status);
  fits_get_img_size(f, 2, axes, &status);
  if (status == 0 && naxis == 2) {
    img.width = axes[0];
    img.height = axes[1];
    img.pixels.resize(size_t(img.width * img.height));
    // FITS pixel coordinates count from 1, while At counts from 0.
    long first[2] = {1, 1};
    fits_read_pix(f, TLONG, first, long(img.pixels.size()), nullptr, img.pixels.data(), nullptr,
                  &status);
  }
  int closeStatus = 0;
  fits_close_file(f, &closeStatus);
  if (status != 0) {
    img.error = "cfitsio status " + std::to_string(status);
    return img;
  }
  img.ok = naxis == 2;
  if (!img.ok) img.error = "NAXIS is " + std::to_string(naxis);
  return img;
}

bool FitsVerifyClean(const std::vector<unsigned char>& bytes, const std::string& path,
                     std::string& report) {
  {
    // The inner scope closes the file, so every byte is flushed before fitsverify opens it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  RunTool({"fitsverify", path}, report);
  return report.find("Verification found 0 warning(s) and 0 error(s).") != std::string::npos;
}
