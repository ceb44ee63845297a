// The main window's procedure: turns button clicks into the two flows, refuses to close while a
// guided setup runs, and re-enables the main button when the background task reports back.
#include "setup/nickname.h"
#include "ui/calls.h"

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
        // Only plain clicks (notification code 0) while no guided setup runs.
        if (busy || HIWORD(wparam) != 0) return 0;
        // No exception may cross the window system: it would end the process.
        try {
            if (LOWORD(wparam) == 100) setup();
            else if (LOWORD(wparam) == 101) choose();
        } catch (...) {
        }
        return 0;
    case done:
        busy = false;
        call("user32.dll", "EnableWindow", button, 1);
        return 0;
    default:
        return static_cast<LRESULT>(call("user32.dll", "DefWindowProcW", handle, message, wparam, lparam));
    }
}
