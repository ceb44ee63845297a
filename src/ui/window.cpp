// The main window's procedure: turns button clicks into the two flows, refuses to close while
// either flow runs, re-enables the main button when the guided setup's background task reports
// back, and passes Explorer's news of a new taskbar button on to the taskbar's thread.
#include "setup/flows.h"
#include "ui/calls.h"
#include "ui/taskbar.h"
#include "ui/window.h"

UINT taskbar_made() {
    static const UINT made = static_cast<UINT>(
        call("user32.dll", "RegisterWindowMessageW", p("TaskbarButtonCreated")));
    return made;
}

namespace {

// Runs the flow of a button with `busy` set from the click until the flow has ended: the manual
// selection when `choose` returns, the guided setup when its task posts `done` (or at once when
// `setup` stopped before starting the task).
void press(WORD id) {
    busy = true;
    bool started = false;
    // No exception may cross the window system: it would end the process. One that leaves a
    // flow still returns the window to idle, so that it can always be closed.
    try {
        if (id == setup_id) started = setup();
        else choose();
    } catch (...) {
    }
    if (started) return;
    busy = false;
    try {
        call("user32.dll", "EnableWindow", button, 1);
    } catch (...) {
    }
}

}  // namespace

LRESULT CALLBACK proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        call("user32.dll", "PostQuitMessage", 0);
        return 0;
    case WM_CLOSE:
        if (busy)
            box("Bitte die laufende Einrichtung abschlie\u00dfen.", information);
        else
            call("user32.dll", "DestroyWindow", handle);
        return 0;
    case WM_COMMAND:
        // Only plain clicks (notification code 0), and none while a flow runs. A flow counts
        // from its click: a click that still reaches a button while the Funkname question or the
        // file dialog is open (queued, or sent by an automation tool) is handled inside that
        // dialog's own message loop and must not start a second flow.
        if (busy || HIWORD(wparam) != 0) return 0;
        if (LOWORD(wparam) == setup_id || LOWORD(wparam) == choose_id) press(LOWORD(wparam));
        return 0;
    case done:
        busy = false;
        call("user32.dll", "EnableWindow", button, 1);
        return 0;
    default:
        if (message == taskbar_made() && message != 0) renewed();
        return static_cast<LRESULT>(call("user32.dll", "DefWindowProcW", handle, message, wparam, lparam));
    }
}
