// The simulated camera's night in the driver: the sky's switch SIM_SKY
// (CLEAR, CLOUDY) that brings a cloud now or takes it away and shows the
// sky of the moment, the log's lines at debug level when a cloud passage
// begins and ends, the tube's temperature for the focuser's probe, and the
// header's AMB-TEMP and FOCUSTEM. It reads the simulated camera under the
// link's lock, since the readout worker builds the picture from it, and
// calls nothing of the device's other files.
#include <cmath>
#include <cstring>

#include "indi/tarvo16_ccd.h"
#include "sim/sim.h"

namespace {

constexpr const char* kSimTab = "Simulation";

}  // namespace

void Tarvo16Ccd::InitWeatherProperties() {
  IUFillSwitch(&SkyS[0], "CLEAR", "Clear", ISS_ON);
  IUFillSwitch(&SkyS[1], "CLOUDY", "Cloudy", ISS_OFF);
  IUFillSwitchVector(&SkySP, SkyS, 2, getDeviceName(), "SIM_SKY", "Sky", kSimTab, IP_RW,
                     ISR_1OFMANY, 60, IPS_IDLE);
}

// While connected to the simulated camera.
void Tarvo16Ccd::DefineWeather() {
  if (isConnected() && simBackend_) {
    cloudSeen_ = false;
    IUResetSwitch(&SkySP);
    SkyS[0].s = ISS_ON;
    SkySP.s = IPS_OK;
    defineProperty(&SkySP);
  } else {
    deleteProperty(SkySP.name);
  }
}

bool Tarvo16Ccd::NewSky(ISState* states, char* names[], int n) {
  if (!simBackend_) {
    SkySP.s = IPS_ALERT;
    IDSetSwitch(&SkySP, "The sky is the simulated camera's only.");
    return false;
  }
  IUUpdateSwitch(&SkySP, states, names, n);
  const bool cloudy = SkyS[1].s == ISS_ON;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (simBackend_) SimSetCloudy(cloudy);
  }
  LOGF_INFO("The simulated sky made %s by hand.", cloudy ? "cloudy" : "clear");
  WatchWeather();
  return true;
}

// A cloud passage's beginning and end, told once each, and the switch kept
// at the sky of the moment.
void Tarvo16Ccd::WatchWeather() {
  if (!isConnected() || !simBackend_) return;
  double depth = 0;
  bool cloud;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (!simBackend_) return;
    cloud = SimCloudNow(depth);
  }
  if (cloud == cloudSeen_) return;
  cloudSeen_ = cloud;
  if (cloud) {
    LOGF_DEBUG("A cloud passage begins: it takes up to %.0f%% of the starlight.", depth * 100);
  } else {
    LOG_DEBUG("The cloud passage ends: the sky is clear.");
  }
  IUResetSwitch(&SkySP);
  SkyS[cloud ? 1 : 0].s = ISS_ON;
  SkySP.s = IPS_OK;
  IDSetSwitch(&SkySP, nullptr);
}

bool Tarvo16Ccd::SimTube(double& celsius) {
  std::lock_guard<LinkMutex> lock(linkMutex_);
  if (!portOpen_ || !simBackend_) return false;
  celsius = SimTubeTemperature();
  return true;
}

// The air and the tube when the header is written, as a weather station and
// a focuser's probe would give them.
void Tarvo16Ccd::AddWeatherKeywords(fitsfile* fptr) {
  double ambient = 0, tube = 0;
  {
    std::lock_guard<LinkMutex> lock(linkMutex_);
    if (!simBackend_) return;
    ambient = SimAmbientTemperature();
    tube = SimTubeTemperature();
  }
  int status = 0;
  fits_update_key_fixdbl(fptr, "AMB-TEMP", std::round(ambient * 10) / 10, 1,
                         "[deg_C] ambient temperature", &status);
  fits_update_key_fixdbl(fptr, "FOCUSTEM", std::round(tube * 10) / 10, 1,
                         "[deg_C] focuser temperature", &status);
}
