// The camera core: the printer-port line protocol, the reset with its
// good-cycle count, the status exchange, the temperature conversions of both
// models, exposure start and end, the readout of one line and the guide
// outputs. Everything works on a CameraLink and reports through it and the
// return values; nothing here draws, beeps or waits for the user.
#pragma once

#include <cstdint>

#include "core/camera_link.h"

// ---- line protocol
constexpr int kPollBudget = 10000;  // status re-reads of one WaitReply
// Reply waits that may run out, with no answer between, before the camera
// counts as lost. An answer is a reply line that moved: seen to change within
// a wait, or found at the other level than at the last answered wait. A line
// found where it was proves nothing (floating status lines read as a low
// reply line, a stuck one never moves). A reset clears the count too. So a
// camera that misses a handshake now and then is never lost, and one that
// answers none is lost after three waits, 30 003 status reads.
constexpr int kLostAfterWaits = 3;
void WriteDataRegister(CameraLink& link);
void WriteControlRegister(CameraLink& link);
void DataStrobeLow(CameraLink& link);
void DataStrobeHigh(CameraLink& link);
void ControlStrobeOn(CameraLink& link);
void ControlStrobeOff(CameraLink& link);
void WaitReply(CameraLink& link, int level);
void DataHandshake(CameraLink& link);
void ControlHandshake(CameraLink& link);
void SendValue(CameraLink& link, uint8_t v);
// SendValue followed by one more ControlHandshake: a camera command.
void SendCommand(CameraLink& link, uint8_t command);
uint8_t ReadNibble(CameraLink& link);
void ReadPixelPair(CameraLink& link, uint16_t& first, uint16_t& second);
// True once kLostAfterWaits reply waits have run out with no answer between.
// From then on the waits and the status reads of the nibbles and pixel pairs
// no longer touch the port, and the exchanges below stop at their next
// check, until CameraReset clears it.
bool CameraLost(const CameraLink& link);

// ---- camera control
// The reset handshake test: up to 2500 cycles of both strobes, connected
// after 100 good cycles in a row. Sets and returns link.connected; clears the
// lost judgement and its count.
bool CameraReset(CameraLink& link);
// Whether a camera answers at all: up to kProbeCycles of the reset's data
// strobe cycles, true at the first the reply line follows both ways (a
// marginal cable that misses a few handshakes in a row still passes). A
// camera that is not there (the cable out, the power off) is told in
// 1000 status reads a cycle, 50 ms at a printer port's pace, where the
// reset spends its whole 2500
// cycles. It leaves the link as it was; a reset follows it.
constexpr int kProbeCycles = 50;
bool CameraAnswers(const CameraLink& link);
// The status exchange: the model reply into link.modelFlag, the binning mode
// and the cooling set-point sent, the chip temperature into
// link.actualTemperature. When the camera is lost on the way the exchange
// stops there and both keep their values.
void CameraExchangeStatus(CameraLink& link, bool binned, int16_t setpointCelsius);
// model16: the Tarvo16 (a byte of 1.34 K steps); false: the Tarvo16SC.
uint16_t SetpointToCamera(bool model16, int16_t celsius);
int16_t CameraToTemperature(bool model16, int16_t units);
// The same conversion in °C with its fractions (the program shows whole degrees).
double CameraToCelsius(bool model16, int16_t units);

// ---- exposure and readout
void CameraStartExposure(CameraLink& link);  // command 2
void CameraEndExposure(CameraLink& link);    // command 3
// Commands 4 and 1, then samples / 2 pixel pairs into out[0 .. samples - 1];
// out may be nullptr to read the line and drop it. When the camera is lost the
// line stops after that pair, and out holds only the pairs read before.
void CameraReadLine(CameraLink& link, int samples, uint16_t* out);

// ---- guide outputs: data-register bits 1..4, active low, written at once
enum class GuideOutput { kUp, kDown, kLeft, kRight };
void SetGuideOutput(CameraLink& link, GuideOutput output, bool on);
