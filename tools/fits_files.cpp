// The files tarvo2fits reads and writes (see fits_files.h).
#include "tools/fits_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/fits_common.h"

// Moves whole files between disk and memory through POSIX descriptors. WriteFileWhole fills a
// temporary file beside the target and renames it over the target last, so an earlier file stays
// intact until then. ReadInputFile gets its descriptor from OpenRegularFile and must close it on
// every path, as must any other caller.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes,
                    std::string& error) {
  const std::filesystem::path target(path);
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  if (target.parent_path().empty()) temp = "." + target.filename().string() + ".XXXXXX";
  // mkstemp overwrites the X characters in place and needs a writable, terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = FitsPrintf("cannot create a file in the output directory: %s", std::strerror(errno));
    return false;
  }
  // The mask can only be read by setting it, so it is put back at once.
  const mode_t mask = umask(0);
  umask(mask);
  // mkstemp creates the file with mode 0600; with a mask of 022 this makes it 0644.
  bool ok = fchmod(fd, 0666 & ~mask) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += size_t(n);
  }
  // Saved before close can change errno.
  int saved = ok ? 0 : errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && std::rename(name.data(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    unlink(name.data());
    error = FitsPrintf("cannot write %s: %s", path.c_str(), std::strerror(saved ? saved : EIO));
  }
  return ok;
}

int OpenRegularFile(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, which could name another file by now.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = "not a regular file";
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  const int fd = OpenRegularFile(path, error);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    close(fd);
    return false;
  }
  // Tested before the buffer is sized from st_size.
  if (st.st_size > kFitsMaxFileBytes) {
    close(fd);
    error = FitsPrintf("%lld bytes: larger than any image file (at most 826432)",
                       static_cast<long long>(st.st_size));
    return false;
  }
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += size_t(n);
  }
  close(fd);
  // Drops the unread tail if the file shrank after fstat.
  bytes.resize(done);
  return true;
}
