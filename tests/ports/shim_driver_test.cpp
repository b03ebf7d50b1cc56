// The printer-port shim's driver model, called directly: the shim is loaded
// into the test process with dlopen (its functions then stand in for nothing)
// and its open, ioctl and close are called by hand. Three served devices:
// /dev/parport0 with the camera, /dev/parport1 empty, /dev/parport2 with a
// device of another driver (lp) registered on it.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {

struct Shim {
  int (*open)(const char*, int, ...) = nullptr;
  int (*ioctl)(int, unsigned long, ...) = nullptr;
  int (*close)(int) = nullptr;
};

// The shim, loaded once with the three devices.
void* ShimHandle() {
  static void* handle = nullptr;
  if (handle == nullptr) {
    setenv("TARVO_SHIM_PARPORTS", "/dev/parport0,/dev/parport1,/dev/parport2", 1);
    setenv("TARVO_SHIM_LP", "/dev/parport2", 1);
    setenv("TARVO_SHIM_SIM", "seed=1", 1);
    handle = dlopen(TARVO_SHIM_LIB, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
  }
  return handle;
}

const Shim& LoadShim() {
  static Shim shim;
  static bool loaded = false;
  if (!loaded) {
    loaded = true;
    void* handle = ShimHandle();
    if (handle == nullptr) return shim;
    shim.open = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(handle, "open"));
    shim.ioctl = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(handle, "ioctl"));
    shim.close = reinterpret_cast<int (*)(int)>(dlsym(handle, "close"));
  }
  return shim;
}

class ShimDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    shim = LoadShim();
    ASSERT_TRUE(shim.open && shim.ioctl && shim.close);
  }
  void TearDown() override {
    for (int fd : open) shim.close(fd);
  }
  int Open(const char* device) {
    int fd = shim.open(device, O_RDWR | O_CLOEXEC);
    if (fd >= 0) open.push_back(fd);
    return fd;
  }
  void Close(int fd) {
    shim.close(fd);
    std::erase(open, fd);
  }
  // An ioctl's outcome: 0, or the errno of its failure.
  int Call(int fd, unsigned long request, void* arg = nullptr) {
    errno = 0;
    return shim.ioctl(fd, request, arg) == 0 ? 0 : errno;
  }
  int Put(int fd, unsigned long request, unsigned char value) { return Call(fd, request, &value); }
  int Get(int fd, unsigned long request) {
    unsigned char v = 0xA5;
    return Call(fd, request, &v) == 0 ? v : -1;
  }
  // The reply line (status bit 7) after a data-strobe edge: the camera
  // answers an edge it sees at once (latency 0).
  bool ReplyAfterData(int fd, unsigned char data) {
    Put(fd, PPWDATA, data);
    return (Get(fd, PPRSTATUS) & 0x80) != 0;
  }

  Shim shim;
  std::vector<int> open;
};

// Each row a sequence on fresh files; every step's outcome is checked.
TEST_F(ShimDriver, ClaimingAsPpdevDoes) {
  constexpr unsigned long kOpenA = 1, kOpenB = 2, kCloseA = 3;
  struct Step {
    unsigned long request;  // an ioctl, or kOpenA / kOpenB / kCloseA
    int file;               // 0: A, 1: B (ioctls)
    int want;               // 0 or the errno
  };
  struct Case {
    const char* name;
    const char* device;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"register ioctls need the claim",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {PPWDATA, 0, EINVAL}, {PPRSTATUS, 0, EINVAL}, {PPRELEASE, 0, EINVAL}}},
      {"the mode needs no claim", "/dev/parport1", {{kOpenA, 0, 0}, {PPSETMODE, 0, 0}}},
      {"a second claim", "/dev/parport1", {{kOpenA, 0, 0}, {PPCLAIM, 0, 0}, {PPCLAIM, 0, EINVAL}}},
      {"exclusive too late",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {PPCLAIM, 0, 0}, {PPEXCL, 0, EINVAL}}},
      {"exclusive again after the claim",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {PPEXCL, 0, 0}, {PPCLAIM, 0, 0}, {PPEXCL, 0, 0}}},
      {"released, then a register ioctl",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {PPCLAIM, 0, 0}, {PPRELEASE, 0, 0}, {PPWDATA, 0, EINVAL}, {PPCLAIM, 0, 0}}},
      {"lp registered: exclusive refused",
       "/dev/parport2",
       {{kOpenA, 0, 0}, {PPEXCL, 0, 0}, {PPCLAIM, 0, ENXIO}}},
      {"lp registered: shared claim", "/dev/parport2", {{kOpenA, 0, 0}, {PPCLAIM, 0, 0}}},
      {"a second exclusive file, then the first closed",
       "/dev/parport1",
       {{kOpenA, 0, 0},
        {kOpenB, 1, 0},
        {PPEXCL, 0, 0},
        {PPCLAIM, 0, 0},
        {PPEXCL, 1, 0},
        {PPCLAIM, 1, ENXIO},
        {kCloseA, 0, 0},
        {PPCLAIM, 1, 0}}},
      {"a shared file after an exclusive one",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {kOpenB, 1, 0}, {PPEXCL, 0, 0}, {PPCLAIM, 0, 0}, {PPCLAIM, 1, ENXIO}}},
      {"an unknown request",
       "/dev/parport1",
       {{kOpenA, 0, 0}, {PPCLAIM, 0, 0}, {_IO('p', 0x7F), 0, EINVAL}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2] = {-1, -1};
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step& s = c.steps[i];
      int got = 0;
      if (s.request == kOpenA || s.request == kOpenB) {
        int fd = Open(c.device);
        fds[s.request == kOpenA ? 0 : 1] = fd;
        got = fd >= 0 ? 0 : errno;
      } else if (s.request == kCloseA) {
        Close(fds[0]);
        fds[0] = -1;
      } else {
        int mode = IEEE1284_MODE_COMPAT;
        unsigned char byte = 0xFF;
        void* arg = s.request == PPSETMODE ? static_cast<void*>(&mode) : &byte;
        got = Call(fds[s.file], s.request, arg);
      }
      EXPECT_EQ(got, s.want) << "step " << i;
    }
    for (int fd : fds) {
      if (fd >= 0) Close(fd);
    }
  }
}

// The shim's copy of the simulator is its own: none of it is exported, so it
// cannot bind to the program's copy, nor the program's to it.
TEST_F(ShimDriver, ExportsOnlyWhatItStandsInFor) {
  void* handle = ShimHandle();
  ASSERT_NE(handle, nullptr);
  for (const char* name :
       {"open", "open64", "__open_2", "__open64_2", "close", "ioctl", "ioperm", "iopl"}) {
    Dl_info info{};
    void* symbol = dlsym(handle, name);
    ASSERT_NE(symbol, nullptr) << name;
    ASSERT_NE(dladdr(symbol, &info), 0) << name;
    EXPECT_STREQ(info.dli_fname, TARVO_SHIM_LIB) << name << " is not the shim's";
  }
  for (const char* name : {"sim", "simClock", "_Z7SimOutWtt", "_Z6SimInBt", "_Z9SimMillisv"}) {
    EXPECT_EQ(dlsym(handle, name), nullptr) << name;
  }
}

TEST_F(ShimDriver, OpenPassesOtherPathsOnAndAnEmptyPortFloats) {
  errno = 0;
  EXPECT_EQ(shim.open("/nonexistent/parport0", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  int null = shim.open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  int ready = -1;
  EXPECT_EQ(shim.ioctl(null, FIONREAD, &ready), -1) << "the real driver's answer";
  EXPECT_EQ(shim.close(null), 0);
  int fd = Open("/dev/parport1");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Call(fd, PPCLAIM), 0);
  EXPECT_EQ(Get(fd, PPRSTATUS), 0x7F) << "nothing attached: the status pins pulled up";
  EXPECT_EQ(Get(fd, PPRCONTROL), 0x0C) << "the control register a first claim restores";
}

// What parport_pc does with control bits 4 and 5: bit 4 cannot be written,
// bit 5 turns the data lines into inputs and a 0 there does not turn them
// back. A program that writes bit 5 loses the camera, as on a real port.
TEST_F(ShimDriver, ControlBitsFourAndFiveAsTheParportDriverTreatsThem) {
  int fd = Open("/dev/parport0");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(Call(fd, PPEXCL), 0);
  ASSERT_EQ(Call(fd, PPCLAIM), 0);
  ASSERT_EQ(Put(fd, PPWCONTROL, 0x00), 0);
  struct Step {
    const char* what;
    unsigned long request;
    unsigned char arg[2];
    int control;    // PPRCONTROL after the step
    int data;       // PPRDATA after writing 0xFE, 0xFF
    bool answered;  // the camera answered a data-strobe pulse
  };
  const Step steps[] = {
      {"lines driven", PPWCONTROL, {0x00, 0}, 0x00, 0xFF, true},
      {"bit 4 written", PPWCONTROL, {0x10, 0}, 0x00, 0xFF, true},
      {"bits 0..3 written", PPWCONTROL, {0x0E, 0}, 0x0E, 0xFF, true},
      {"bit 5 written", PPWCONTROL, {0x2E, 0}, 0x0E, 0xFF, false},
      {"bit 5 cleared", PPWCONTROL, {0x00, 0}, 0x00, 0xFF, false},
      {"PPDATADIR forward", PPDATADIR, {0, 0}, 0x00, 0xFF, true},
      {"PPFCONTROL reverse", PPFCONTROL, {0x20, 0x20}, 0x00, 0xFF, false},
      {"PPFCONTROL forward", PPFCONTROL, {0x20, 0x00}, 0x00, 0xFF, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    int dir = s.arg[0];
    void* arg =
        s.request == PPDATADIR ? static_cast<void*>(&dir) : const_cast<unsigned char*>(s.arg);
    ASSERT_EQ(Call(fd, s.request, arg), 0);
    EXPECT_EQ(Get(fd, PPRCONTROL), s.control);
    const bool up = ReplyAfterData(fd, 0xFE);
    const int data = Get(fd, PPRDATA);
    const bool down = !ReplyAfterData(fd, 0xFF);
    EXPECT_EQ(up && down, s.answered);
    EXPECT_EQ(data, s.answered ? 0xFE : 0xFF) << "the data lines read back";
    EXPECT_EQ(Get(fd, PPRDATA), s.data);
  }
  ASSERT_EQ(Put(fd, PPWCONTROL, 0x00), 0);
}

#if defined(__x86_64__) || defined(__i386__)
// The port instructions after the shim's ioperm: those on granted ports are
// served by the camera (it answers a data-strobe pulse on the reply line,
// status bit 7, with the nibble lines high), any other one faults as on a
// real machine.
TEST_F(ShimDriver, PortInstructionsServeGrantedPortsOnly) {
  auto ioperm =
      reinterpret_cast<int (*)(unsigned long, unsigned long, int)>(dlsym(ShimHandle(), "ioperm"));
  ASSERT_NE(ioperm, nullptr);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::string report = ioperm(888, 4, 1) == 0 ? "granted" : "refused";
    outw(0x00FE, 888);  // data strobe on: the camera raises the reply line
    report += " " + std::to_string(inb(889));
    outw(0x00FF, 888);  // and off: it lowers it
    report += " " + std::to_string(inb(889));
    if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
    close(fds[1]);
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);  // the fault's report, if any, goes nowhere
    inb(700);       // not granted: the process ends here
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(report, "granted 255 127");
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an ungranted port was served";
}
#endif

}  // namespace
