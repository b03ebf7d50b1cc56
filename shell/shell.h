// Application shell: start-up, main loop, command dispatch, main screen and
// status panels, settings dialogs.
#pragma once

#include <cstdint>
#include <string>

// ---- start-up, main loop, dispatch
void ProgramMain();            // the whole program: start-up, loop, shutdown
void StartUp();                // up to the first main-loop pass
[[noreturn]] void ShutDown();  // settings written, buffers freed, farewell line
void Beep();                   // 440 Hz for 20 ms
void StartGraphics();
int DetectDisplay();
void CloseGraphicsOnExit();
[[noreturn]] void HeapShortageStop(char subCode, uint16_t needed);
// The heap-shortage text in text mode, then the end with exit code 0. A
// negative needed leaves out the line with the needed and free amounts;
// restartName is the program the tip says to start again.
[[noreturn]] void StopForHeapShortage(char subCode, long needed, const char* restartName);
void MainLoop();
void DispatchMenuEntry(int n);  // 1..16

// ---- main screen and status panels
void DrawTitlePanel();
void DrawMenuPanel();
void DrawResolutionField();
void DrawPortField();
void DrawScalingField();
void DrawCalibrationIndicators();
void DrawIntegrationCaption(int x);

// ---- settings dialogs
void PortDialog();
void ResolutionDialog();
void ScalingDialog();
void IntegrationTimeDialog();
void SetpointDialog();
void SiteDialog();
void CommentDialog();
void DirectoryDialog();

// ---- number formatting and conversion shared by the Parts
// x written with a minimum width and a number of decimals, right-aligned
// (Pascal's Str(x:width:decimals)).
std::string FormatReal(double x, int width, int decimals);
// n right-aligned in width characters.
std::string FormatInt(long n, int width);
// Conversions of typed text: false when the text is not a valid number.
bool ParseReal(const std::string& text, double& value);
bool ParseInt(const std::string& text, long& value);
