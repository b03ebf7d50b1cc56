// Writes the two palette files the programs load at start-up, in the
// 1031-byte palette format (7 header bytes, then 256 entries of red, green,
// blue and one unused byte, components 0..63):
//   STANDARD.PAL  a false-colour ramp for astronomical images: entries
//                 16..255 run smoothly from black through deep blue, violet,
//                 red, orange and yellow to white; entries 0..15 hold the
//                 standard interface colours.
//   256GRAYS.PAL  a grey ramp, entry i = i × 63 / 255 in all components.
// Usage: palgen OUTPUT_DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kFileBytes = 1031;
constexpr uint8_t kInterface[16][3] = {{0, 0, 0},   {0, 0, 42},  {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},  {42, 0, 42}, {42, 42, 0},  {42, 42, 42},
                                       {0, 0, 21},  {0, 0, 63},  {0, 42, 21},  {0, 42, 63},
                                       {42, 0, 21}, {42, 0, 63}, {42, 42, 21}, {42, 42, 63}};

// Key colours of the false-colour ramp, at positions 0..1.
struct Key {
  double at, r, g, b;
};
constexpr Key kRamp[] = {{0.00, 0, 0, 0},   {0.18, 0, 0, 40},  {0.34, 30, 0, 48}, {0.52, 56, 0, 16},
                         {0.68, 63, 28, 0}, {0.84, 63, 56, 0}, {1.00, 63, 63, 63}};

void Interpolate(double t, uint8_t rgb[3]) {
  for (size_t k = 1; k < sizeof kRamp / sizeof kRamp[0]; ++k) {
    if (t <= kRamp[k].at) {
      const Key& a = kRamp[k - 1];
      const Key& b = kRamp[k];
      const double u = (t - a.at) / (b.at - a.at);
      rgb[0] = static_cast<uint8_t>(std::lround(a.r + (b.r - a.r) * u));
      rgb[1] = static_cast<uint8_t>(std::lround(a.g + (b.g - a.g) * u));
      rgb[2] = static_cast<uint8_t>(std::lround(a.b + (b.b - a.b) * u));
      return;
    }
  }
  rgb[0] = rgb[1] = rgb[2] = 63;
}

bool WritePalette(const std::string& path, const uint8_t entries[256][3]) {
  uint8_t bytes[kFileBytes] = {'T', 'R', 'V', 'P', 'A', 'L', 0x1A};
  for (int i = 0; i < 256; ++i) {
    bytes[7 + 4 * i] = entries[i][0];
    bytes[8 + 4 * i] = entries[i][1];
    bytes[9 + 4 * i] = entries[i][2];
    bytes[10 + 4 * i] = 0;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes, 1, kFileBytes, f) == kFileBytes;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: palgen OUTPUT_DIRECTORY\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  uint8_t standard[256][3] = {};
  uint8_t grey[256][3] = {};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) standard[i][c] = kInterface[i][c];
  for (int i = 16; i < 256; ++i) Interpolate((i - 16) / 239.0, standard[i]);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) grey[i][c] = static_cast<uint8_t>((i * 63 + 127) / 255);
  if (!WritePalette(dir + "STANDARD.PAL", standard) || !WritePalette(dir + "256GRAYS.PAL", grey)) {
    std::perror("palgen");
    return 1;
  }
  return 0;
}
