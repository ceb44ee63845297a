// The main window's own header: the ids of its controls (ui/ids.h), its process-wide values
// (defined in setup_windows.cpp), the private message of the guided setup's task, the registered
// message of its taskbar button, the kinds of message box the flows show, and the window procedure
// (ui/window.cpp).
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The ids of its controls, by which the end-to-end driver finds them.
#include "ui/ids.h"

// Process-wide values. The handles are written once by main before the message loop starts and
// only read afterwards; busy is written only by the window procedure, on the window thread.
extern HWND window;     // the main window
extern HWND fields[field_count];  // name, call sign, location
extern HWND button;     // "TeamSpeak 3 einrichten", disabled while a guided setup runs
extern HWND status;     // the status line
extern bool busy;       // a flow runs, from its click until it has ended (window thread only)

// The private message the guided setup's background task posts when it has finished.
constexpr UINT done = WM_APP + 1;

// The message Explorer sends when it has made the window's taskbar button (again, after it
// restarted): registered by name on first use, the same number in every program; 0 when it could
// not be had.
UINT taskbar_made();

// Message-box kinds (MessageBoxW flags) for box.
constexpr unsigned warning = 0x30;      // OK, exclamation icon
constexpr unsigned question = 0x24;     // Yes and No, question icon
constexpr unsigned information = 0x40;  // OK, information icon

// The main window's procedure: the buttons' clicks, the refusal to close while a flow runs, the
// task's `done`, and Explorer's message that the taskbar button was made anew.
LRESULT CALLBACK proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam);
