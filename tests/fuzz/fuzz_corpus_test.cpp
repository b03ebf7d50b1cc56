// Replays the fuzz corpus and every input a fuzzer ever stopped on through the
// same entry points the fuzz targets use, in every build. An input passes when
// its entry point returns: a broken invariant aborts, a memory fault trips the
// sanitizers of the test build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/targets.h"

namespace {

namespace fs = std::filesystem;

struct Target {
  const char* name;  // folder under fuzz/corpus and tests/fuzz/inputs
  int (*entry)(const uint8_t*, size_t);
};

constexpr Target kTargets[] = {
    {"config", FuzzConfigReader},   {"calibration", FuzzCalibrationReader},
    {"palette", FuzzPaletteLoader}, {"script", FuzzScriptParser},
#ifdef TARVO_FUZZ_FITS
    {"fits", FuzzFitsReader},
#endif
};

std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputRunsThrough) {
  const Target& t = GetParam();
  const fs::path root(TARVO_SOURCE_DIR);
  std::vector<fs::path> corpus = FilesIn(root / "fuzz" / "corpus" / t.name);
  ASSERT_FALSE(corpus.empty()) << "no corpus";
  std::vector<fs::path> inputs = FilesIn(root / "tests" / "fuzz" / "inputs" / t.name);
  corpus.insert(corpus.end(), inputs.begin(), inputs.end());
  const std::string cwd = fs::current_path().string();
  for (const fs::path& file : corpus) {
    SCOPED_TRACE(file.string());
    std::vector<uint8_t> data = Bytes(file);
    EXPECT_EQ(t.entry(data.data(), data.size()), 0);
    EXPECT_EQ(fs::current_path().string(), cwd);
  }
}

// The empty input and a single byte are defined answers too.
TEST_P(FuzzCorpus, TinyInputsRunThrough) {
  const Target& t = GetParam();
  const uint8_t bytes[] = {0xFF};
  EXPECT_EQ(t.entry(bytes, 0), 0) << "empty";
  EXPECT_EQ(t.entry(bytes, 1), 0) << "one byte";
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
