// Camera link: printer-port line protocol, camera control (reset, status
// exchange, cooling) and the guide buttons.
#pragma once

#include <cstdint>
#include <string>

// ---- line protocol
constexpr int kPollBudget = 10000;  // status re-reads of one WaitReply
void WriteDataRegister();
void WriteControlRegister();
void DataStrobeLow();
void DataStrobeHigh();
void ControlStrobeOn();
void ControlStrobeOff();
void WaitReply(int level);
void DataHandshake();
void ControlHandshake();
void SendValue(uint8_t v);
uint8_t ReadNibble();
void ReadPixelPair(uint16_t& first, uint16_t& second);
// SendValue followed by one more ControlHandshake: a camera command.
void SendCommand(uint8_t command);

// ---- camera control
void ResetCamera(bool& connected);
void PollCameraStatus();
uint16_t SetpointToCamera(int16_t celsius);
int16_t CameraToTemperature(int16_t units);
void DrawCoolingPanel(int16_t actual, int16_t setpoint);
void DrawModelLine(const std::string& cp437);
void ShowLinkLostBox();

// ---- guide buttons
void DrawGuideButton(int x, int y, uint8_t character, bool on);
void PressGuideUp();
void PressGuideDown();
void PressGuideLeft();
void PressGuideRight();
void ReleaseGuideUp();
void ReleaseGuideDown();
void ReleaseGuideLeft();
void ReleaseGuideRight();
