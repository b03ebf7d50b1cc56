// One picture: reset and status exchange, command 2, then a worker thread
// that ends the exposure (command 3) when its time is up and reads out, and
// the FITS BLOB sent from the event loop. The worker times the exposure on
// the steady clock, so that neither the event loop's millisecond timer nor
// starting a thread lengthens it; the event loop's timer only tells the
// client that no exposure time is left. An abort stops the exposure or the
// readout, and nothing of it is sent afterwards. The binning and the frame
// (a subframe is cut out of the whole readout) are set here too, at any
// time, for the next exposure.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "indi/tarvo16_ccd.h"
#include "platform/calendar.h"
#include "sim/sim.h"

namespace {

// The time left of an exposure for the simulated camera to draw its scene in
// (some 7 ms of CPU for the whole chip, more on a busy machine).
constexpr std::chrono::milliseconds kPrepareAhead{100};
// How long before the exposure's end the worker wakes to watch the clock.
constexpr std::chrono::milliseconds kWakeAhead{2};

constexpr const char* kNoCameraMessage =
    "The camera does not answer: no exposure. Check the cable and the power; the driver takes the "
    "camera up again as soon as it answers.";

}  // namespace

// A request for an exposure while no camera answers fails at once with the
// message (the exposure is not started); an exposure the camera stopped
// answering in ends with its message and no picture. Either way
// CCD_EXPOSURE goes back to Idle, not Alert: no exposure runs any more, and
// nothing of it will come. Ekos (KStars 3.6.2) counts an Alert of
// CCD_EXPOSURE as a failed capture in more than one of its handlers and
// aborts its sequence at the third (a single Alert did it in a Scheduler
// night); an exposure that goes Idle without a picture it leaves to its
// capture timeout (the exposure and 180 s) and then asks for it again, by
// which time a cable that slipped is usually back.
void Tarvo16Ccd::EndWithoutPicture() {
  INDI::PropertyNumber property = getNumber("CCD_EXPOSURE");
  property[size_t{0}].setValue(0);  // size_t: on i386 an int index is ambiguous
  property.setState(IPS_IDLE);
  property.apply();
}

bool Tarvo16Ccd::RefuseWithoutCamera() {
  if (!isConnected() || exposing_ || readingOut_ || ProbeCamera()) return false;
  LOG_ERROR(kNoCameraMessage);
  EndWithoutPicture();
  return true;
}

bool Tarvo16Ccd::StartExposure(float duration) {
  if (exposing_ || readingOut_) {
    LOG_ERROR("An exposure is running.");
    return false;
  }
  // A camera that does not answer is told at once, every exposure, until it
  // answers again; the settings stay, and its first exchange restores them.
  if (!ResetCamera()) {
    LOG_ERROR(kNoCameraMessage);
    return false;
  }
  // The picture takes the frame and binning shown now; what a client asks
  // for later waits for the next exposure. The exchange sends the binning
  // mode and gives the temperature at the start.
  Geometry picture = Shown();
  if (!FitFrame(picture)) picture = Whole(picture.binX, picture.binY);
  binned_ = picture.binX == 2;
  if (!ExchangeStatus()) {
    LOG_ERROR("The camera stopped answering the status exchange: no exposure.");
    return false;
  }
  IDSetNumber(&TemperatureNP, nullptr);
  SetSimScene(PrimaryCCD.getFrameType());
  WarnFocalLength();
  ++exposureNumber_;
  exposureGeometry_ = picture;
  // The chip's frame is what INDI's upload writes; the last picture's upload
  // may still be reading it, and then SendPicture sets it instead.
  if (uploadsEnded_ == uploadsStarted_) ApplyToChip(picture);
  exposureSeconds_ = duration;
  PrimaryCCD.setExposureDuration(duration);  // DATE-OBS: now, in UTC
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    CameraStartExposure(link_);
    FlushTrace();
  }
  exposureStart_ = std::chrono::steady_clock::now();
  exposing_ = true;
  readingOut_ = true;
  stopReadout_ = false;
  auto end = exposureStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0f, duration)));
  readoutThread_ =
      std::thread(&Tarvo16Ccd::ReadoutThread, this, exposureNumber_, picture.binX == 2, end);
  exposureTimer_.start(std::max(0, int(std::lround(duration * 1000.0))));
  return true;
}

// The exposure time is over on the event loop's clock: no time left.
void Tarvo16Ccd::EndExposure() {
  if (!exposing_) return;
  exposing_ = false;
  PrimaryCCD.setExposureLeft(0);
}

void Tarvo16Ccd::ReadoutThread(uint64_t exposure, bool binned,
                               std::chrono::steady_clock::time_point end) {
  Readout r;
  r.exposure = exposure;
  r.binned = binned;
  int samples = binned ? kChipBinnedWidth : kChipWidth;
  r.pixels.assign(size_t(samples) * kChipHeight, 0);
  // The simulated camera draws its scene while it exposes, not in the
  // readout; only when there is time for it well before the end, so that
  // command 3 is never late.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  if (left >= kPrepareAhead) {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (simBackend_) SimPrepareFrame(SimMillis() + uint64_t(left.count()));
  }
  {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopWake_.wait_until(lock, end - kWakeAhead, [this] { return stopReadout_.load(); });
  }
  // The last moments on the clock itself: a thread woken from its wait may
  // come a few milliseconds late on a busy machine, and the exposure would
  // be that much longer.
  while (!stopReadout_ && std::chrono::steady_clock::now() < end) {
  }
  // Command 3 at the exposure's end, or at once on an abort.
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    CameraEndExposure(link_);
    FlushTrace();
    r.lost = LinkLost();
    r.lostLine = -kBiasLines - 1;
  }
  // One line at a time, so that a guide pulse waits for one line at most.
  for (int line = -kBiasLines; line < kChipHeight && !r.lost; ++line) {
    if (stopReadout_) {
      r.aborted = true;
      break;
    }
    std::lock_guard<LinkMutex> lock(linkMutex_);
    CameraReadLine(link_, samples, line < 0 ? nullptr : &r.pixels[size_t(line) * samples]);
    FlushTrace();
    if (LinkLost()) {
      r.lost = true;
      r.lostLine = line;
    }
  }
  if (!r.lost && !r.aborted) {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    WriteSimFrame(binned);
    r.pierSide = simBackend_ ? sim.framePointing.pierSide : -1;
  }
  // Read by FinishReadout after it has joined this thread.
  readoutResult_ = std::move(r);
  char done = 1;
  (void)!write(notify_[1], &done, 1);
}

void Tarvo16Ccd::OnReadoutDone(int fd, void* self) {
  char buf[16];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  static_cast<Tarvo16Ccd*>(self)->FinishReadout();
}

void Tarvo16Ccd::FinishReadout() {
  if (!readingOut_ || !readoutThread_.joinable()) return;
  readoutThread_.join();
  readingOut_ = false;
  Readout r = std::move(readoutResult_);
  if (r.exposure != exposureNumber_ || r.aborted) return;
  if (r.lost) {
    // Nothing of the lines read so far is sent: a partial picture is none.
    cameraGone_ = true;
    if (r.lostLine < -kBiasLines) {
      LOG_ERROR(
          "The camera stopped answering at the end of the exposure: no picture. Check the "
          "cable and the power; the driver takes the camera up again as soon as it answers.");
    } else {
      LOGF_ERROR(
          "The camera stopped answering during the readout (line %d of %d): no picture. Check "
          "the cable and the power; the driver takes the camera up again as soon as it answers.",
          r.lostLine + kBiasLines + 1, kChipHeight + kBiasLines);
    }
    EndWithoutPicture();
    return;
  }
  SendPicture(r);
}

// The exposure's frame cut out of the whole readout, line by line. INDI's
// upload thread reads the frame buffer under ccdBufferLock, and the chip's
// frame and binning for the FITS file; the one of the last picture may still
// be at it.
void Tarvo16Ccd::SendPicture(const Readout& r) {
  const Geometry& g = exposureGeometry_;
  ApplyToChip(g);
  // Whole binned samples and rows, as INDI divides. Row y of the picture
  // stands for grid rows (y0 + y) * binY onwards, which lie in one line of
  // the chip: half a line a row in 1 x 1 (each line twice), a line in 2 x 2.
  const int samples = r.binned ? kChipBinnedWidth : kChipWidth;
  const int x0 = g.x / g.binX, width = g.w / g.binX;
  const int y0 = g.y / g.binY, height = g.h / g.binY;
  {
    std::lock_guard<std::mutex> lock(ccdBufferLock);
    PrimaryCCD.setFrameBufferSize(uint32_t(width * height) * sizeof(uint16_t));
    auto* out = reinterpret_cast<uint16_t*>(PrimaryCCD.getFrameBuffer());
    for (int y = 0; y < height; ++y) {
      const int line = (y0 + y) * g.binY / kRowsPerLine;
      std::memcpy(out + size_t(y) * width, &r.pixels[size_t(line) * samples + x0],
                  size_t(width) * sizeof(uint16_t));
    }
  }
  picturePierSide_ = r.pierSide;
  ++uploadsStarted_;
  ExposureComplete(&PrimaryCCD);
}

// INDI's upload thread is done with the picture, the chip's frame included.
// An upload that fails ends without this, and then every later picture sets
// the chip's frame in SendPicture.
void Tarvo16Ccd::UploadComplete(INDI::CCDChip*) {
  ++uploadsEnded_;
}

// Stops the worker (while it waits for the exposure's end: after command 3;
// in the readout: after its current line) and waits for it; its result and
// its notification are dropped.
void Tarvo16Ccd::StopReadout() {
  if (!readoutThread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(stopMutex_);
    stopReadout_ = true;
  }
  stopWake_.notify_all();
  readoutThread_.join();
  char buf[16];
  while (notify_[0] >= 0 && read(notify_[0], buf, sizeof buf) > 0) {
  }
  readingOut_ = false;
}

bool Tarvo16Ccd::AbortExposure() {
  ++exposureNumber_;  // whatever still arrives belongs to no exposure
  if (exposing_) {
    exposureTimer_.stop();
    exposing_ = false;
  }
  StopReadout();
  return true;
}

// The camera family as INSTRUME, as tarvo2fits writes it, and the model the
// camera answered as CAMMODEL; for a subframe its origin in the picture's own
// pixels (XORGSUBF, YORGSUBF); TIMESYS and MJD-OBS from the start INDI writes
// as DATE-OBS; for the simulated camera its gain and saturation level
// (docs/camera.md), which a real camera's header leaves out, its gain not
// being known; the rest are INDI's keywords (DATE-OBS at the start of the
// exposure, EXPTIME, CCD-TEMP, binning, frame type, the grid's pixel size
// PIXSIZE1/2 and the binned one XPIXSZ/YPIXSZ), their units
// in the comments' brackets as tarvo2fits writes them. It runs on INDI's
// upload thread: only the chip's own frame is read.
void Tarvo16Ccd::addFITSKeywords(INDI::CCDChip* targetChip) {
  INDI::CCD::addFITSKeywords(targetChip);
  fitsfile* fptr = *targetChip->fitsFilePointer();
  int status = 0;
  fits_update_key_str(fptr, "INSTRUME", kCameraFamily, "Tarvo16 or Tarvo16SC: CAMMODEL says which",
                      &status);
  fits_update_key_str(fptr, "CAMMODEL", model_.c_str(), "camera model, from its reply", &status);
  int xorg = targetChip->getSubX() / targetChip->getBinX();
  int yorg = targetChip->getSubY() / targetChip->getBinY();
  if (!WholeChip(*targetChip)) {
    fits_update_key(fptr, TINT, "XORGSUBF", &xorg, "Subframe origin, binned columns", &status);
    fits_update_key(fptr, TINT, "YORGSUBF", &yorg, "Subframe origin, binned rows", &status);
  }
  // exposureStartTime is DATE-OBS: UTC, "YYYY-MM-DDThh:mm:ss.mmm"; the
  // milliseconds are added to the whole seconds as a count of their own.
  CivilTime start;
  double second = 0;
  int dateStatus = 0;
  fits_str2time(exposureStartTime, &start.year, &start.month, &start.day, &start.hour,
                &start.minute, &second, &dateStatus);
  start.second = int(second);
  const int ms = int(std::lround((second - start.second) * 1000));
  if (dateStatus == 0 && CivilTimeValid(start)) {
    const double mjd =
        (double(CivilToUnixSeconds(start)) + ms / 1000.0) / 86400.0 + double(kMjdOfUnixEpoch);
    fits_update_key_str(fptr, "TIMESYS", "UTC", "time scale of DATE-OBS and MJD-OBS", &status);
    fits_update_key_fixdbl(fptr, "MJD-OBS", mjd, 8, "[d] modified Julian date of DATE-OBS",
                           &status);
  }
  if (simBackend_) {
    // The side the simulated camera drew the picture for, which the
    // telescope may have left since.
    int missing = 0;
    if (picturePierSide_ == 0 || picturePierSide_ == 1) {
      fits_update_key_str(fptr, "PIERSIDE", picturePierSide_ == 0 ? "WEST" : "EAST",
                          picturePierSide_ == 0 ? "West, looking East" : "East, looking West",
                          &status);
    } else {
      fits_delete_key(fptr, "PIERSIDE", &missing);
    }
    fits_update_key_fixdbl(fptr, "EGAIN", kSimElectronsPerCount, 2,
                           "[electron/adu] simulated camera's gain", &status);
    fits_update_key_lng(fptr, "SATURATE", kSimSaturation, "[adu] simulated camera's top sample",
                        &status);
  }
  AddWeatherKeywords(fptr);
  const struct {
    const char* key;
    const char* comment;
  } units[] = {
      {"EXPTIME", "[s] Total Exposure Time"},  {"DARKTIME", "[s] Total Dark Exposure Time"},
      {"CCD-TEMP", "[deg_C] CCD Temperature"}, {"PIXSIZE1", "[um] Pixel Size 1"},
      {"PIXSIZE2", "[um] Pixel Size 2"},       {"XPIXSZ", "[um] X binned pixel size"},
      {"YPIXSZ", "[um] Y binned pixel size"}};
  for (const auto& u : units) {
    int missing = 0;  // a keyword INDI left out (DARKTIME but for darks) stays out
    fits_modify_comment(fptr, u.key, u.comment, &missing);
  }
  // The sky: INDI::CCD writes the pointing (RA, DEC, OBJCTRA, OBJCTDEC,
  // EQUINOX) from the telescope and the pixel sizes; the simulated camera's
  // pictures are drawn through its own optics, whose focal length (focal=)
  // FOCALLEN and SCALE then give, whatever the telescope or SCOPE_INFO say.
  if (simFocalMm_ > 0) {
    const double scale =
        206.264806 * targetChip->getPixelSizeX() * targetChip->getBinX() / simFocalMm_;
    fits_update_key_dbl(fptr, "FOCALLEN", simFocalMm_, 3,
                        "[mm] focal length of the simulated optics", &status);
    fits_update_key_dbl(fptr, "SCALE", scale, 6, "[arcsec/pix] image scale", &status);
  }
}

// ------------------------------------------------------ frame and binning --
//
// CCD_FRAME counts the grid's unbinned columns and rows, as INDI has it (a
// row is half a line of the chip, tarvo16_ccd.h); with HOR_BIN 2 the picture
// holds the camera's binned samples x / 2 .. x / 2 + w / 2 - 1 of the 320,
// which cover the chip's first 640 columns. The camera reads every line of
// the whole chip; SendPicture cuts the frame out of the readout.
//
// A frame and a binning are taken at any time, as INDI's drivers take them:
// CCD_FRAME and CCD_BINNING show what the next exposure takes, and an
// exposure takes them at its start (StartExposure), so that a request during
// an exposure or a readout leaves the picture being taken as it was started.
// INDI's chip (PrimaryCCD's frame and binning, which its upload thread reads
// for the FITS file's size and keywords) holds the picture's.

bool Tarvo16Ccd::UpdateCCDBin(int hor, int ver) {
  if (hor < 1 || hor > kMaxBin || ver < 1 || ver > kMaxBin) {
    LOGF_ERROR(
        "The camera bins 1 or 2 columns and 1 or 2 rows (a line of the chip is two rows), not "
        "%d x %d.",
        hor, ver);
    return false;
  }
  // The whole chip stays the whole chip; a subframe keeps what of it the new
  // binning reads, or becomes the whole chip when that is nothing.
  Geometry next = Shown();
  const bool whole = WholeChip(next);
  next.binX = hor;
  next.binY = ver;
  const Geometry asked = next;
  if (whole) {
    next = Whole(hor, ver);
  } else if (!FitFrame(next)) {
    next = Whole(hor, ver);
    LOGF_INFO(
        "The frame (%d, %d, %d x %d) has no pixel in the %d columns the %d x %d binning reads: "
        "the frame is the whole chip.",
        asked.x, asked.y, asked.w, asked.h, ChipSpan(hor), hor, ver);
  } else if (!(next == asked)) {
    LOGF_INFO("The frame (%d, %d, %d x %d) is taken as (%d, %d, %d x %d) in the %d x %d binning.",
              asked.x, asked.y, asked.w, asked.h, next.x, next.y, next.w, next.h, hor, ver);
  }
  Show(next);
  return true;
}

bool Tarvo16Ccd::UpdateCCDFrame(int x, int y, int w, int h) {
  const Geometry shown = Shown();
  Geometry next = shown;
  next.x = x;
  next.y = y;
  next.w = w;
  next.h = h;
  const Geometry asked = next;
  if (!FitFrame(next)) {
    LOGF_ERROR(
        "The frame (%d, %d, %d x %d) has no pixel on the chip as the %d x %d binning reads it "
        "(0, 0, %d x %d); the frame stays (%d, %d, %d x %d).",
        x, y, w, h, shown.binX, shown.binY, ChipSpan(shown.binX), kGridHeight, shown.x, shown.y,
        shown.w, shown.h);
    return false;
  }
  // CCD_INFO's whole chip is the whole chip in either binning, quietly.
  const bool infoChip = x == 0 && y == 0 && w == kChipWidth && h == kGridHeight;
  if (!(next == asked) && !infoChip) {
    LOGF_INFO(
        "The frame (%d, %d, %d x %d) is taken as (%d, %d, %d x %d): the %d x %d binning reads "
        "the chip's columns 0 to %d and rows 0 to %d, in whole binned pixels.",
        x, y, w, h, next.x, next.y, next.w, next.h, next.binX, next.binY, ChipSpan(next.binX) - 1,
        kGridHeight - 1);
  }
  Show(next);
  return true;
}

// A client's CCD_FRAME, answered once: the frame accepted, or Alert with the
// frame that stays. Elements it leaves out keep their values.
void Tarvo16Ccd::NewFrame(double values[], char* names[], int n) {
  const Geometry shown = Shown();
  int frame[4] = {shown.x, shown.y, shown.w, shown.h};
  const char* elements[4] = {"X", "Y", "WIDTH", "HEIGHT"};
  for (int i = 0; i < n; ++i) {
    for (int e = 0; e < 4; ++e) {
      if (std::strcmp(names[i], elements[e]) != 0) continue;
      // Not a number: a frame with no pixel on the chip.
      frame[e] = std::isfinite(values[i]) ? int(std::lround(std::clamp(values[i], -1e6, 1e6)))
                                          : (e < 2 ? kChipWidth : 0);
    }
  }
  if (!UpdateCCDFrame(frame[0], frame[1], frame[2], frame[3])) {
    INDI::PropertyNumber property = getNumber("CCD_FRAME");
    if (!property.isValid()) return;
    property.setState(IPS_ALERT);
    property.apply();
  }
}

// Unbinned columns a binning reads: 712, or the 640 the 320 binned samples
// cover.
int Tarvo16Ccd::ChipSpan(int binX) {
  return binX == 2 ? kBinnedSpan : kChipWidth;
}

Tarvo16Ccd::Geometry Tarvo16Ccd::Whole(int binX, int binY) {
  return Geometry{0, 0, ChipSpan(binX), kGridHeight, binX, binY};
}

// The frame as the binning takes it: the part of it on the columns the
// binning reads and the chip's rows, widened to one binned pixel where it
// holds less. False when no pixel of it is there.
bool Tarvo16Ccd::FitFrame(Geometry& g) {
  const auto fit = [](int& start, int& size, int span, int bin) {
    const long first = std::max<long>(start, 0);
    const long end = std::min<long>(long(start) + size, span);
    if (size < 1 || end <= first) return false;
    start = int(first);
    size = int(end - first);
    if (size < bin) {
      size = bin;
      start = std::min(start, span - bin);
    }
    return true;
  };
  return fit(g.x, g.w, ChipSpan(g.binX), g.binX) && fit(g.y, g.h, kGridHeight, g.binY);
}

bool Tarvo16Ccd::WholeChip(const Geometry& g) {
  return g == Whole(g.binX, g.binY);
}

// Whether the chip's frame is the whole chip in the chip's binning.
bool Tarvo16Ccd::WholeChip(const INDI::CCDChip& chip) {
  return WholeChip(ChipGeometry(chip));
}

Tarvo16Ccd::Geometry Tarvo16Ccd::ChipGeometry(const INDI::CCDChip& chip) {
  return Geometry{chip.getSubX(), chip.getSubY(), chip.getSubW(),
                  chip.getSubH(), chip.getBinX(), chip.getBinY()};
}

// Found by name: INDI::CCD keeps the properties to itself. Before the
// connection they are not defined, and the whole chip unbinned is shown.
// The properties' elements are indexed by size_t: on i386 an enum matches
// libindi's operator[] and the built-in one equally well.
Tarvo16Ccd::Geometry Tarvo16Ccd::Shown() const {
  Geometry g;
  INDI::PropertyNumber frame = getNumber("CCD_FRAME");
  INDI::PropertyNumber bin = getNumber("CCD_BINNING");
  if (frame.isValid() && frame.size() == 4) {
    g.x = int(frame[size_t{INDI::CCDChip::FRAME_X}].getValue());
    g.y = int(frame[size_t{INDI::CCDChip::FRAME_Y}].getValue());
    g.w = int(frame[size_t{INDI::CCDChip::FRAME_W}].getValue());
    g.h = int(frame[size_t{INDI::CCDChip::FRAME_H}].getValue());
  }
  // As INDI::CCD converts a client's binning for UpdateCCDBin.
  if (bin.isValid() && bin.size() == 2) {
    g.binX = std::clamp(int(bin[size_t{INDI::CCDChip::BIN_W}].getValue()), 1, kMaxBin);
    g.binY = std::clamp(int(bin[size_t{INDI::CCDChip::BIN_H}].getValue()), 1, kMaxBin);
  }
  return g;
}

// CCD_FRAME and CCD_BINNING show the next exposure's frame and binning, Ok,
// and go out to the clients at once: the frame always (it answers a
// request), the binning when it changes.
void Tarvo16Ccd::Show(const Geometry& g) {
  INDI::PropertyNumber frame = getNumber("CCD_FRAME");
  INDI::PropertyNumber bin = getNumber("CCD_BINNING");
  if (!frame.isValid() || frame.size() != 4 || !bin.isValid() || bin.size() != 2) return;
  if (int(bin[size_t{INDI::CCDChip::BIN_W}].getValue()) != g.binX ||
      int(bin[size_t{INDI::CCDChip::BIN_H}].getValue()) != g.binY || bin.getState() != IPS_OK) {
    bin[size_t{INDI::CCDChip::BIN_W}].setValue(g.binX);
    bin[size_t{INDI::CCDChip::BIN_H}].setValue(g.binY);
    bin.setState(IPS_OK);
    bin.apply();
  }
  frame[size_t{INDI::CCDChip::FRAME_X}].setValue(g.x);
  frame[size_t{INDI::CCDChip::FRAME_Y}].setValue(g.y);
  frame[size_t{INDI::CCDChip::FRAME_W}].setValue(g.w);
  frame[size_t{INDI::CCDChip::FRAME_H}].setValue(g.h);
  frame.setState(IPS_OK);
  frame.apply();
}

// The chip takes a picture's frame and binning, under ccdBufferLock (an
// upload may be writing the last picture). INDI's setters send CCD_FRAME and
// CCD_BINNING with them; where a client has asked for others since the
// picture was started, those are shown again.
void Tarvo16Ccd::ApplyToChip(const Geometry& g) {
  if (ChipGeometry(PrimaryCCD) == g) return;
  const Geometry shown = Shown();
  {
    std::lock_guard<std::mutex> lock(ccdBufferLock);
    PrimaryCCD.setBin(g.binX, g.binY);
    PrimaryCCD.setFrame(g.x, g.y, g.w, g.h);
  }
  if (!(shown == g)) Show(shown);
}
