// Application shell: start-up, main loop, command dispatch, main screen and
// status panels, settings dialogs.
#pragma once

#include "core/core.h"

// ---- start-up, main loop, dispatch
void ProgramMain();            // the whole program: start-up, loop, shutdown
void StartUp();                // up to the first main-loop pass
[[noreturn]] void ShutDown();  // settings written, buffers freed, farewell line
void StartGraphics();
int DetectDisplay();
void CloseGraphicsOnExit();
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
