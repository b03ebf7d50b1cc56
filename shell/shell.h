// Application shell: start-up, main loop, command dispatch, main screen,
// settings dialogs, and the writing of the settings at the end.
#pragma once

#include "core/core.h"

// ---- start-up, main loop, dispatch
void ProgramMain();  // the whole program: start-up, loop, shutdown
void StartUp();      // up to the first main-loop pass
// The start-up's screen: the panels, the pointer, the camera's reset and the
// indicators, drawn once the buffers are there.
void ShowStartScreen();
[[noreturn]] void ShutDown();  // settings written, buffers freed, farewell line
void StartGraphics();
int DetectDisplay();
void CloseGraphicsOnExit();
void MainLoop();
void DispatchMenuEntry(int n);  // 1..16

// ---- main screen
void DrawTitlePanel();
void DrawMenuPanel();

// ---- the settings written at the end
// Writes the configuration file; a write-protected disk shows its notice
// and the writing is tried again, any other failure shows its notice once.
void WriteConfig();
void ShowWriteProtectBox();
// The notice when the configuration file could not be written for a reason
// other than write protection (code: the DOS error).
void ShowConfigWriteFailedBox(int code);

// ---- settings dialogs
void PortDialog();
void ResolutionDialog();
void ScalingDialog();
void IntegrationTimeDialog();
void SetpointDialog();
void SiteDialog();
void CommentDialog();
void DirectoryDialog();
