// The assistant's window built the ordinary way, for comparison with the assistant: the same class
// styles, window size, ten controls with their texts, styles, ids and font, the same text limit,
// focus and dialog-manager loop (plain_window.h), but every system call linked through the import
// table instead of reached by name. The first step restricts the library search as the
// assistant's does, so that the two differ only in how they reach the system. Built with the
// assistant's flags.
// Built a second time with LINK_ALL (controls_all.exe): the same window linking, as an ordinary
// program of the same job would, also the libraries of the later steps (version, bcrypt, ole32,
// shell32, comdlg32), which the loader then loads before the window appears.
#include "plain_window.h"
#ifdef LINK_ALL
#include <bcrypt.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>

// One function of each library, so that the linker keeps its import.
void* volatile used[] = {reinterpret_cast<void*>(&GetFileVersionInfoSizeW),
                         reinterpret_cast<void*>(&BCryptOpenAlgorithmProvider),
                         reinterpret_cast<void*>(&CoInitializeEx), reinterpret_cast<void*>(&ShellExecuteExW),
                         reinterpret_cast<void*>(&GetOpenFileNameW)};
#endif

int main() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    HWND window = plain_window("TavrelonControlsWindow", window_caption, plain_quit);
    if (!window) return 1;
    return plain_loop(window, plain_fill(window).fields[0]);
}
