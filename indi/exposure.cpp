// One picture: reset and status exchange, command 2, then a worker thread
// that ends the exposure (command 3) when its time is up and reads out, and
// the FITS BLOB sent from the event loop. The worker times the exposure on
// the steady clock, so that neither the event loop's millisecond timer nor
// starting a thread lengthens it; the event loop's timer only tells the
// client that no exposure time is left. An abort stops the exposure or the
// readout, and nothing of it is sent afterwards.
#include <unistd.h>

#include <cstring>

#include "indi/tarvo16_ccd.h"

bool Tarvo16Ccd::StartExposure(float duration) {
  if (exposing_ || readingOut_) {
    LOG_ERROR("An exposure is running.");
    return false;
  }
  bool connected;
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    connected = CameraReset(link_);
    FlushTrace();
  }
  if (!connected) {
    LOG_ERROR("The camera does not answer the reset: no exposure. Check the cable and the power.");
    return false;
  }
  // The exchange sends the binning mode and gives the temperature at the start.
  if (!ExchangeStatus()) {
    LOG_ERROR("The camera stopped answering the status exchange: no exposure.");
    return false;
  }
  IDSetNumber(&TemperatureNP, nullptr);
  SetSimScene(PrimaryCCD.getFrameType());
  ++exposureNumber_;
  exposureSeconds_ = duration;
  PrimaryCCD.setExposureDuration(duration);  // DATE-OBS: now, in UTC
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    CameraStartExposure(link_);
    FlushTrace();
  }
  exposureStart_ = std::chrono::steady_clock::now();
  exposing_ = true;
  readingOut_ = true;
  stopReadout_ = false;
  auto end = exposureStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(std::max(0.0f, duration)));
  readoutThread_ = std::thread(&Tarvo16Ccd::ReadoutThread, this, exposureNumber_, binned_, end);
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
  {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopWake_.wait_until(lock, end, [this] { return stopReadout_.load(); });
  }
  // Command 3 at the exposure's end, or at once on an abort.
  {
    std::lock_guard<std::mutex> lock(linkMutex_);
    CameraEndExposure(link_);
    FlushTrace();
  }
  // One line at a time, so that a guide pulse waits for one line at most.
  for (int line = -kBiasLines; line < kChipHeight; ++line) {
    if (stopReadout_) {
      r.aborted = true;
      break;
    }
    std::lock_guard<std::mutex> lock(linkMutex_);
    CameraReadLine(link_, samples, line < 0 ? nullptr : &r.pixels[size_t(line) * samples]);
    FlushTrace();
    if (LinkLost()) {
      r.lost = true;
      break;
    }
  }
  if (!r.lost && !r.aborted) {
    std::lock_guard<std::mutex> lock(linkMutex_);
    WriteSimFrame(binned);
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
    LOG_ERROR(
        "The camera stopped answering during the readout: no picture. Check the cable and "
        "the power; the next exposure resets the camera.");
    PrimaryCCD.setExposureFailed();
    return;
  }
  SendPicture(r);
}

// INDI's upload thread reads the frame buffer under ccdBufferLock; the one
// of the last picture may still be at it.
void Tarvo16Ccd::SendPicture(const Readout& r) {
  {
    std::lock_guard<std::mutex> lock(ccdBufferLock);
    std::memcpy(PrimaryCCD.getFrameBuffer(), r.pixels.data(), r.pixels.size() * sizeof(uint16_t));
  }
  ExposureComplete(&PrimaryCCD);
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

// The model as INSTRUME; the rest are INDI's keywords (DATE-OBS at the start
// of the exposure, EXPTIME, CCD-TEMP, binning, frame type, pixel size).
void Tarvo16Ccd::addFITSKeywords(INDI::CCDChip* targetChip) {
  INDI::CCD::addFITSKeywords(targetChip);
  fitsfile* fptr = *targetChip->fitsFilePointer();
  int status = 0;
  fits_update_key_str(fptr, "INSTRUME", model_.c_str(), "Camera model", &status);
}
