// Test harness implementation: subprocess runs with pipes, temporary working
// directories, PNG reading through libpng.
#include "support/harness.h"

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "host/session.h"
#include "support/child_process.h"

namespace {

// The child sets its alarm before execve and the pending alarm survives it, so the limit holds for
// the program that is run.
constexpr unsigned kRunLimitSeconds = 120;  // wall-clock limit of one subprocess run

// Gives the path of a new file holding text, or an empty string when no file could be created. The
// caller owns the file and removes it, as RunProgram does.
std::string MakeTempFile(const std::string& text) {
  // mkstemp replaces the six X's in place, so the name has to be a writable array.
  char name[] = "/tmp/tarvo-script-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return std::string();
  size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than it was offered, so the next pass goes on from where this one
    // stopped.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  close(fd);
  return name;
}

// Reads the whole log afresh on each call, which suits the polling in RunAndSignal. A log that
// does not exist yet reads as empty, so it simply does not hold the mark.
bool LogHas(const std::string& path, const std::string& text) {
  std::vector<uint8_t> log = ReadFileBytes(path);
  return std::string(log.begin(), log.end()).find(text) != std::string::npos;
}

}  // namespace

// The child gets in[0], out[1] and err[1]; this process keeps the opposite ends. When a pipe or
// the child cannot be made, exitCode stays -1, and for the child err holds the reason.
RunResult RunCommand(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& workDir, const std::string& stdinText,
                     const std::vector<std::string>& env) {
  RunResult result;
  int in[2], out[2], err[2];
  if (!MakePipe(in)) return result;
  if (!MakePipe(out)) {
    for (int fd : in) close(fd);
    return result;
  }
  if (!MakePipe(err)) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return result;
  }
  ChildSpec child;
  child.argv = {exe};
  child.argv.insert(child.argv.end(), args.begin(), args.end());
  child.env = env;
  child.workDir = workDir;
  child.in = in[0];
  child.out = out[1];
  child.err = err[1];
  // A run that hangs is ended by SIGALRM (exit code 142), so a test that
  // catches a hang fails instead of holding the whole test run.
  child.alarmSeconds = kRunLimitSeconds;
  std::string why;
  const pid_t pid = StartChild(child, &why);
  // The child has its own copies by now. A write end kept open here would hold back the end of
  // file on out[0] and err[0], and the loop below would not finish.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0]}) close(fd);
    result.err = why;
    return result;
  }
  // Feed stdin and drain stdout and stderr together, so no pipe fills up.
  std::signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  int inFd = in[1];
  // With nothing to feed, the write end is closed at once, so a child that reads its input sees
  // the end straight away.
  if (stdinText.empty()) {
    close(inFd);
    inFd = -1;
  }
  bool outOpen = true, errOpen = true;
  // Only the two outputs keep the loop going; input still unwritten when both have ended is
  // dropped.
  while (outOpen || errOpen) {
    pollfd fds[3];
    // The list is rebuilt on each pass from what is still open, so a position has no fixed
    // meaning: once stdout has ended, err[0] moves to entry 0. The code below therefore compares
    // descriptors, not indices.
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, nfds_t(n), -1) < 0) break;
    for (int i = 0; i < n; ++i) {
      // poll also reports POLLHUP and POLLERR unasked. A pipe whose writer has gone thus reaches
      // the read below, which returns 0 and marks it ended.
      if (!fds[i].revents) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = write(inFd, stdinText.data() + fed, stdinText.size() - fed);
        if (w > 0) fed += size_t(w);
        // With SIGPIPE ignored, writing to a child that has closed its input returns -1 instead of
        // ending the test process; feeding then stops as it does after the last byte.
        if (w <= 0 || fed == stdinText.size()) {
          close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buffer[4096];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      bool isOut = fds[i].fd == out[0];
      if (r <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? result.out : result.err).append(buffer, size_t(r));
      }
    }
  }
  // A child can close both outputs and still be reading. Closing its input before the wait gives
  // it an end of file; otherwise each side would wait for the other.
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  // The wait comes after the draining, because a child blocked on a full output pipe would not
  // end.
  result.exitCode = WaitChild(pid);
  return result;
}

RunResult RunProgram(const std::vector<std::string>& args, const std::string& scriptText,
                     const std::string& workDir, const std::string& stdinText) {
  std::string script = MakeTempFile(scriptText);
  std::vector<std::string> all = {"--headless", "--script", script};
  all.insert(all.end(), args.begin(), args.end());
  RunResult r = RunCommand(TARVO_EXE, all, workDir, stdinText);
  // RunCommand has already waited for the child, so the script stays in place for the whole run.
  if (!script.empty()) unlink(script.c_str());
  return r;
}

// ------------------------------------------------------------ work dirs --

WorkDir::WorkDir(bool palettes) {
  char name[] = "/tmp/tarvo-work-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  // The trailing slash lets File() form a path by plain appending.
  path_ = std::string(name) + "/";
  if (palettes) {
    for (const char* file : {"STANDARD.PAL", "256GRAYS.PAL"}) {
      std::filesystem::copy_file(std::string(TARVO_DATA_DIR) + "/" + file, path_ + file);
    }
  }
}

// Entries cannot be deleted from a directory without write permission, and a test may have taken
// it away, so the owner's rights are restored first, on the top directory alone. The error_code
// overloads report failures through ignored instead of throwing from the destructor.
WorkDir::~WorkDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// symlink_status looks at the link itself, so a dangling symbolic link counts as existing. A path
// that cannot be examined counts as absent.
bool FileExists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Lists one level only, subdirectories by name. The iteration order is unspecified, hence the
// sort; a directory that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ----------------------------------------------------------- screenshots --

Screenshot ReadScreenshot(const std::string& path) {
  Screenshot shot;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return shot;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back to this setjmp, also from the calls further down, so
  // this branch cleans up for them all. The order of the tests matters: png_jmpbuf needs a valid
  // png.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    shot.ok = false;
    return shot;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  int width = int(png_get_image_width(png, info)), height = int(png_get_image_height(png, info));
  // Only at 8 bits per pixel is each byte of a row one palette index, which lets the rows be read
  // straight into pixels. Other formats leave ok false.
  bool indexed =
      png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8;
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  // The bounds keep the pixel buffer to at most 4096 * 4096 bytes, 16 MiB, whatever size the
  // header gives.
  if (indexed && width > 0 && height > 0 && width <= 4096 && height <= 4096) {
    shot.width = width;
    shot.height = height;
    shot.pixels.assign(size_t(width) * height, 0);
    for (int y = 0; y < height; ++y)
      png_read_row(png, shot.pixels.data() + size_t(y) * width, nullptr);
    // Entries the file does not define stay black: a palette of 16 colours fills bytes 0 to 47 of
    // the 768.
    shot.palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; ++i) {
      shot.palette[3 * i] = colours[i].red;
      shot.palette[3 * i + 1] = colours[i].green;
      shot.palette[3 * i + 2] = colours[i].blue;
    }
    shot.ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return shot;
}

RunResult RunHostMain(std::vector<std::string> args, void (*program)(),
                      const std::string& workDir) {
  // The pointers lead into args, which is this function's own copy, so the strings are writable
  // and outlive the call. The closing null is not counted in the argc passed below.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Given a null buffer, getcwd allocates the result itself, hence the free at the end.
  char* old = getcwd(nullptr, 0);
  if (!workDir.empty()) {
    EXPECT_EQ(chdir(workDir.c_str()), 0) << workDir;
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  RunResult r;
  r.exitCode = HostMain(int(args.size()), argv.data(), program);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  EXPECT_EQ(chdir(old), 0);
  std::free(old);
  return r;
}

// Output goes to files rather than pipes, so nothing needs draining while the log is polled. They
// and the script lie in a directory of their own, which keeps workDir free of them.
RunResult RunAndSignal(const std::vector<std::string>& args, const std::string& script,
                       const std::string& workDir, const std::string& logPath,
                       const std::string& mark, int signal) {
  RunResult result;
  WorkDir side(false);
  const std::string scriptPath = side.File("script.txt");
  const std::string outPath = side.File("out.txt"), errPath = side.File("err.txt");
  WriteFileText(scriptPath, script);
  std::vector<std::string> all = {TARVO_EXE, "--headless", "--script", scriptPath};
  all.insert(all.end(), args.begin(), args.end());
  ChildSpec child;
  child.argv = all;
  child.workDir = workDir;
  child.out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  child.err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A descriptor of -1 would mean /dev/null to StartChild, so a failed open must stop the run here
  // or the output would be lost unnoticed.
  const pid_t pid = child.out >= 0 && child.err >= 0 ? StartChild(child) : -1;
  for (int fd : {child.out, child.err})
    if (fd >= 0) close(fd);
  if (pid < 0) return result;
  using Clock = std::chrono::steady_clock;
  int status = 0;
  bool ended = false, signalled = false;
  // One deadline serves two phases: 60 s for the mark to appear, then a fresh 20 s from the moment
  // the signal is sent.
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(60);  // for the mark
  while (!ended && Clock::now() < deadline) {
    // The child is checked before the log: once waitpid has collected it, its pid may be reused,
    // and ended keeps either kill from being sent to it.
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended && !signalled && LogHas(logPath, mark)) {
      kill(pid, signal);
      signalled = true;
      deadline = Clock::now() + std::chrono::seconds(20);
    }
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reached when the mark never came as well as when the signal did not end the program.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::vector<uint8_t> out = ReadFileBytes(outPath), err = ReadFileBytes(errPath);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  return result;
}

std::vector<std::string> WithPalettes(std::vector<std::string> names) {
  names.push_back("256GRAYS.PAL");
  names.push_back("STANDARD.PAL");
  std::sort(names.begin(), names.end());
  return names;
}

// A line counts when the text after its first space is exactly "tone 440": "12 tone 440" does, "12
// tone 4400" does not.
int CountTones(const std::string& logPath) {
  std::ifstream in(logPath);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    n += space != std::string::npos && line.compare(space + 1, std::string::npos, "tone 440") == 0;
  }
  return n;
}
