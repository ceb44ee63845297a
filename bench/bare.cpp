// The smallest honest window program, for comparison with the assistant: one window class, one
// window of the same frame and size (plain_window.h), shown and updated, and a message loop; no
// controls, no threads. It links user32 directly, as such a program usually does, and is built
// with the assistant's flags.
#include "plain_window.h"

int main() {
    HWND window = plain_window("TavrelonBareWindow", "Bare window", plain_quit);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
