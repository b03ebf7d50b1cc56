// DOS services on POSIX: date and time from the host clock, directories,
// record files with DOS error codes (every written file is committed whole by
// a rename at close, or not at all), and the emulated heap with a byte budget.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/calendar.h"
#include "platform/host.h"
#include "platform/platform.h"

// ------------------------------------------------------------ date, time --

// The civil clock's seconds are split on the calendar of platform/calendar.h,
// not by gmtime: a 32-bit time_t (i386) ends in January 2038, the program's
// dates run to 2099.
void GetDate(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
  HostPoll();
  HostIdle();
  int64_t seconds;
  int millis;
  HostCivilNow(seconds, millis);
  const CivilTime t = CivilFromUnixSeconds(seconds);
  year = uint16_t(t.year);
  month = uint16_t(t.month);
  day = uint16_t(t.day);
  using namespace std::chrono;
  dayOfWeek =
      uint16_t(weekday{floor<days>(sys_seconds{std::chrono::seconds{seconds}})}.c_encoding());
}

void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  HostPoll();
  HostIdle();
  int64_t seconds;
  int millis;
  HostCivilNow(seconds, millis);
  const CivilTime t = CivilFromUnixSeconds(seconds);
  hour = uint16_t(t.hour);
  minute = uint16_t(t.minute);
  second = uint16_t(t.second);
  hundredths = uint16_t(millis / 10);
}

// ----------------------------------------------------------- directories --

std::string GetCurrentDir() {
  std::string dir;
  std::vector<char> buffer(4096);
  // ERANGE means the buffer was too short, so it doubles from 4096 bytes until it has passed 1
  // MiB. Other errors, or a longer path, give the root.
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return "/";
    buffer.resize(buffer.size() * 2);
  }
  dir = buffer.data();
  // The result ends in a slash in every case, so a file name can be appended directly; the root
  // stays a single slash.
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

int ChangeDir(const std::string& path) {
  if (path.empty()) return kDosPathNotFound;
  if (chdir(path.c_str()) == 0) return 0;
  // A missing directory is a missing path to DOS, while DosErrorFromErrno would turn ENOENT into
  // file not found.
  return errno == ENOENT ? kDosPathNotFound : DosErrorFromErrno(errno);
}

int MakeDir(const std::string& path) {
  if (path.empty()) return kDosPathNotFound;
  if (mkdir(path.c_str(), 0777) == 0) return 0;
  // ENOENT here means that a parent directory is missing, hence path not found again.
  return errno == ENOENT ? kDosPathNotFound : DosErrorFromErrno(errno);
}

// ---------------------------------------------------------------- errors --

int DosErrorFromErrno(int err) {
  // Several errno values share one DOS code, so the result can't be mapped back. ENOENT becomes
  // file not found here; callers that must tell a missing directory apart handle it before
  // calling.
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EEXIST:  // DOS answers "access denied" for a name that is taken
    case EISDIR:
    case ELOOP:  // a symbolic link where none may be followed
    case ETXTBSY:
    case EBUSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosFileNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskWriteError;
    case EROFS:
      return kDosWriteProtected;
    default:
      return 162;  // hardware failure: any other I/O error
  }
}

// ----------------------------------------------------------------- files --

namespace {

// ENOENT is "file not found" when the directory exists and "path not found"
// when it does not, as DOS tells them apart.
int MissingFileError(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // Without a slash the file is looked for in the current directory, so only the file can be
  // missing.
  if (slash == std::string::npos) return kDosFileNotFound;
  // For a name directly under the root, such as /a, the part before the slash is empty, so the
  // root is named explicitly.
  std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kDosFileNotFound : kDosPathNotFound;
}

int OpenError(const std::string& path, int err) {
  return err == ENOENT ? MissingFileError(path) : DosErrorFromErrno(err);
}

void ResetFile(DosFile& file) {
  // Only forgets the record's contents. The descriptor must be closed and the temporary file
  // renamed or removed before this, as both become unreachable here. An fd of -1 marks the record
  // as closed.
  file.fd = -1;
  file.writing = false;
  file.path.clear();
  file.tempPath.clear();
}

}  // namespace

int DosOpenRead(DosFile& file, const std::string& path) {
  // A record still in use is given up first: its descriptor is closed and an uncommitted file is
  // dropped.
  if (file.fd >= 0) DosAbandon(file);
  ResetFile(file);
  if (path.empty()) return kDosFileNotFound;
  // Opened without blocking: a FIFO or a device at the name would otherwise
  // hold the program in open() until someone writes to it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return OpenError(path, errno);
  struct stat st {};
  // The check runs on the open descriptor, so it describes the very file that will be read, even
  // if the name is changed meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kDosAccessDenied;  // a directory, FIFO or device is no file of records
  }
  // Non-blocking mode was needed only for the open itself, so the flag is taken off again.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  file.path = path;
  return 0;
}

// Opens a temporary file next to the final name; the name itself changes only when DosClose
// renames over it. The same directory keeps the rename within one file system, where it replaces
// the old file in a single step.
int DosCreate(DosFile& file, const std::string& path, bool noFollow) {
  if (file.fd >= 0) DosAbandon(file);
  ResetFile(file);
  if (path.empty() || path.back() == '/') return kDosPathNotFound;
  if (host.writeProtectedCreations > 0) {
    --host.writeProtectedCreations;  // test fault --write-protect
    return kDosWriteProtected;
  }
  struct stat st {};
  // lstat looks at the name itself, so a link is seen as a link and not as its target.
  bool exists = lstat(path.c_str(), &st) == 0;
  bool isLink = exists && S_ISLNK(st.st_mode);
  if (exists && !isLink && !S_ISREG(st.st_mode)) return kDosAccessDenied;
  // With noFollow a symbolic link at the name is replaced by the new file and
  // its target never touched. Otherwise the link is written through: the new
  // file replaces the link's target.
  std::string finalPath = path;
  if (isLink && !noFollow) {
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return kDosAccessDenied;
    // Resolving the link puts both the temporary file and the rename in the target's directory, so
    // the link itself survives. realpath returns null when the target doesn't exist, and finalPath
    // then remains the link's own name.
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved) {
      finalPath = resolved;
      std::free(resolved);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp =
        finalPath + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(host.tempCounter++);
    // O_EXCL makes the open fail if the name exists, so no other file is overwritten. A taken name
    // leads to another attempt with the next counter value: process 1234 tries x.tmp1234-0, then
    // x.tmp1234-1.
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return OpenError(path, errno);
    }
    file.fd = fd;
    file.writing = true;
    file.path = finalPath;
    file.tempPath = temp;
    // Listed by descriptor while the file is uncommitted; DosClose and DosAbandon take the entry
    // out.
    host.openTemps[fd] = temp;
    return 0;
  }
  return kDosAccessDenied;
}

// Reads exactly size bytes or reports an error. At an early end of file the result is
// kDosDiskReadError, but got still holds the bytes delivered: asking for 100 with 60 left stores
// 60. got may be null.
int DosRead(DosFile& file, void* buffer, uint32_t size, uint32_t* got) {
  if (got) *got = 0;
  if (file.fd < 0) return kDosFileNotOpen;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = read(file.fd, out + done, size - done);
    if (n < 0) {
      // A signal interrupted the call before any data arrived; repeating it loses nothing.
      if (errno == EINTR) continue;
      if (got) *got = done;
      return DosErrorFromErrno(errno);
    }
    if (n == 0) break;
    done += uint32_t(n);
  }
  if (got) *got = done;
  return done == size ? 0 : kDosDiskReadError;
}

int DosWrite(DosFile& file, const void* buffer, uint32_t size) {
  if (file.fd < 0) return kDosFileNotOpen;
  if (!file.writing) return 105;  // file not open for output
  // The simulated full disk refuses a write as a whole, before any byte goes out. The count runs
  // over all files: with a limit of 1000 and 900 written, 100 more bytes pass and 101 fail. A
  // negative limit turns this off.
  if (host.settings.diskFullAfter >= 0 && host.bytesWritten + size > host.settings.diskFullAfter)
    return kDosDiskWriteError;
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = write(file.fd, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DosErrorFromErrno(errno);
    }
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    done += uint32_t(n);
  }
  host.bytesWritten += size;
  return 0;
}

int DosSeek(DosFile& file, uint32_t offset) {
  if (file.fd < 0) return kDosFileNotOpen;
  return lseek(file.fd, off_t(offset), SEEK_SET) < 0 ? DosErrorFromErrno(errno) : 0;
}

// Commits a written file. The order matters: the data reaches the disk before the rename makes it
// visible, so the name holds either the old file or the complete new one. The first error is the
// one returned, and after an error the temporary file is removed and the old file stays. The
// record is closed in either case.
int DosClose(DosFile& file) {
  if (file.fd < 0) return kDosFileNotOpen;
  int result = 0;
  if (file.writing) {
    if (fsync(file.fd) != 0) result = DosErrorFromErrno(errno);
    if (close(file.fd) != 0 && result == 0) result = DosErrorFromErrno(errno);
    // The system may hand out the same descriptor number again, so the entry must not outlive the
    // close.
    host.openTemps.erase(file.fd);
    if (result == 0 && rename(file.tempPath.c_str(), file.path.c_str()) != 0)
      result = DosErrorFromErrno(errno);
    if (result != 0) unlink(file.tempPath.c_str());
  } else {
    close(file.fd);
  }
  ResetFile(file);
  return result;
}

// Closes without committing: the file at the final name stays as it was. A closed record is left
// alone, so a repeated call does no harm.
void DosAbandon(DosFile& file) {
  if (file.fd < 0) return;
  close(file.fd);
  if (file.writing) {
    host.openTemps.erase(file.fd);
    unlink(file.tempPath.c_str());
  }
  ResetFile(file);
}

int DosErase(const std::string& path) {
  if (path.empty()) return kDosFileNotFound;
  // unlink removes the name itself, so for a symbolic link the target remains.
  return unlink(path.c_str()) == 0 ? 0 : OpenError(path, errno);
}

bool DosFileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts, while a directory or a dangling link
  // doesn't.
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ------------------------------------------------------------------ heap --

int32_t HeapMemAvail() {
  int64_t free = host.settings.heapBudget - host.heapAllocated;
  // The clamp reports 0 rather than a negative number when more is allocated than the budget, and
  // keeps a large budget within 32 bits.
  return int32_t(std::clamp<int64_t>(free, 0, INT32_MAX));
}

void* HeapGetMem(uint32_t size) {
  // Compared in 64 bits, so a size above 2 GiB isn't taken for a negative one.
  if (int64_t(size) > int64_t(HeapMemAvail())) return nullptr;
  // A request for 0 bytes still gets a block of its own, which can be freed with size 0. The
  // memory is zeroed.
  void* block = std::calloc(1, size ? size : 1);
  if (!block) return nullptr;
  host.heapAllocated += size;
  host.heapBlocks[block] = size;
  return block;
}

void HeapFreeMem(void* block, uint32_t size) {
  if (!block) return;
  auto found = host.heapBlocks.find(block);
  // Freeing a block that was not handed out, or with another size, would
  // corrupt a DOS heap: stop with the run-time's error for it.
  if (found == host.heapBlocks.end() || found->second != size) RunError(204);
  host.heapAllocated -= size;
  host.heapBlocks.erase(found);
  std::free(block);
}
