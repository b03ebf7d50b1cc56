// Fuzz entry points: each takes one input and drives one reader of outside
// data through the program's own procedures, in an in-process headless
// session. The libFuzzer wrappers (fuzz_main.cpp) and the regression tests
// that replay the corpus call the same functions. Each returns 0; a broken
// invariant aborts the process with a message on stderr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The configuration file: the input is the file's bytes. Start-up reads it,
// draws everything that shows a setting, runs one main-loop pass and writes
// the file back; the record must survive a decode and encode unchanged.
int FuzzConfigReader(const uint8_t* data, size_t size);

// The dark-frame and flat-field files read by an exposure. The first byte
// chooses: bit 0 dark frame, bit 1 flat field (neither: dark frame), bit 2
// full frame instead of binned; the rest is the file (both files get it).
// An exposure of 0 s against the simulated camera must leave every sample
// of the picture within 0..4095.
int FuzzCalibrationReader(const uint8_t* data, size_t size);

// The palette file: the input is the file. The colour registers must then
// hold exactly what the build takes from a whole record, or stay as they were.
int FuzzPaletteLoader(const uint8_t* data, size_t size);

// The host's input script: the input is the script text. Parsed as a session
// starts; a script without screenshots is then played to its end against the
// simulated camera (keys, mouse, camera commands).
int FuzzScriptParser(const uint8_t* data, size_t size);

// The FITS tool's image reader: the input is an image file, read as it is
// and once more made whole (its first 512 bytes the header, the rest filling
// the rows over and over); a file that is taken is converted to FITS and to
// the preview. Only where the FITS tool is built (TARVO_FUZZ_FITS).
int FuzzFitsReader(const uint8_t* data, size_t size);

// The directory in which the fuzz entry points write their files (created
// once per process, removed at exit); ends in "/".
std::string FuzzScratchDirectory();
