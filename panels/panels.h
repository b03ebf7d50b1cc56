// The main screen's live panels and the camera's screen code: the cooling
// panel, the model line and the link-lost box around the camera core's reset
// and status exchange, the guide buttons, the clock panel, and the fields of
// the bottom status area.
#pragma once

#include <cstdint>
#include <string>

// ---- camera: cooling panel, model line, link-lost box
void DrawCoolingPanel(int16_t actual, int16_t setpoint);
void DrawModelLine(const std::string& cp437);
void ShowLinkLostBox();
// The camera reset of state.camera.link with "Reset der Kamera..." on the
// model line, then the model, or "Keine Kameraverbindung!", the beep and the
// link-lost box.
void ResetCamera();
// The status exchange with the configured binning and set-point, then the
// cooling panel and the model line.
void PollCameraStatus();

// ---- guide buttons: drawn, and their guide output switched
void DrawGuideButton(int x, int y, uint8_t character, bool on);
void PressGuideUp();
void PressGuideDown();
void PressGuideLeft();
void PressGuideRight();
void ReleaseGuideUp();
void ReleaseGuideDown();
void ReleaseGuideLeft();
void ReleaseGuideRight();

// ---- clock panel: civil time, sidereal time, Julian date and site
void UpdateClockPanel();

// ---- the fields of the bottom status area
void DrawResolutionField();
void DrawPortField();
void DrawScalingField();
void DrawCalibrationIndicators();
void DrawIntegrationCaption(int x);
