// The files tarvo2fits reads and writes: inputs opened only when they are
// regular files, outputs written whole or not at all. The converter and the
// preview both use them; they use nothing of either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kFitsMaxFileBytes = 826432;  // the largest image file: 512 + 290 * 4 * 712

// Writes bytes to path whole or not at all: a temporary file in the same
// directory, renamed over path when everything is written and closed.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// Opens an input for reading without waiting (a FIFO would hold open()
// forever) and only when it is a regular file. Returns the descriptor, in
// blocking mode again, or -1 with the reason in error.
int OpenRegularFile(const std::string& path, std::string& error);
// Reads a regular file of at most kFitsMaxFileBytes; false with a message
// when it cannot be read or is larger than any image file.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
