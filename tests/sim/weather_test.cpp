// The night's weather of the simulated camera: the ambient over time, the
// tube that follows it, the focus that walks with the tube, the clouds, the
// cooler against the ambient of the moment, and the defaults that leave
// today's pictures as they were, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/variant.h"
#include "support/harness.h"

namespace {

// The picture's rows, after the file's header of 512 bytes (which names the build).
uint64_t RowsHash(const std::vector<uint8_t>& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 512; i < bytes.size(); i++) h = (h ^ bytes[i]) * 0x100000001b3ull;
  return h;
}

// A series of two pictures of a second, saved by the program as SM4201.AST
// and SM4202.AST, with the camera's options.
std::vector<uint64_t> SeriesHashes(const std::string& camera) {
  WorkDir dir;
  std::string script =
      "wait 500\nkey u\nwait 100\ntype M42\nkey Enter\ntype 2\nkey Enter\ntype 1\nkey Enter\n"
      "wait 8000\nkey x\n";
  RunResult r = RunProgram({"--clock", "1998-06-05 21:30:15", "--camera", camera}, script,
                           dir.path());
  EXPECT_EQ(r.exitCode, 0) << camera << ": " << r.err;
  return {RowsHash(ReadFileBytes(dir.File("SM4201.AST"))), RowsHash(ReadFileBytes(dir.File("SM4202.AST")))};
}

// The pictures of today's night, as the program saved them before the
// weather existed (TARVO16 reads its pictures on another schedule); the
// weather's options at values that change nothing leave them so too.
TEST(WeatherProgram, WithoutWeatherThePicturesAreTodaysByteForByte) {
  struct Case {
    const char* camera;
    uint64_t svga[2], vga[2];  // the two pictures' rows: 256-colour builds, TARVO16
  };
  const Case cases[] = {
      {"sim:seed=3",
       {0xad8e0d99d8ea422aull, 0xd76f0937085089b1ull},
       {0xe34b40cfe7766548ull, 0xa0d146680cda7134ull}},
      {"sim:seed=3,focus=40",
       {0x894100ca33131851ull, 0x64434b577b7ea32eull},
       {0x4518425d0496e616ull, 0xca10b4b367c63389ull}},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> h = SeriesHashes(c.camera);
    const uint64_t* want = variant.sixteenColours ? c.vga : c.svga;
    EXPECT_EQ(h[0], want[0]) << c.camera;
    EXPECT_EQ(h[1], want[1]) << c.camera;
  }
}

}  // namespace
