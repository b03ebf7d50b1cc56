// The libFuzzer wrapper of one fuzz entry point; the build names the entry
// point in TARVO_FUZZ_ENTRY (e.g. FuzzConfigReader) once per fuzz target.
#include <cstddef>
#include <cstdint>

#include "fuzz/targets.h"

#ifndef TARVO_FUZZ_ENTRY
#error "TARVO_FUZZ_ENTRY names the entry point of this fuzz target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return TARVO_FUZZ_ENTRY(data, size);
}
