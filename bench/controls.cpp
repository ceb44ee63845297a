// The assistant's window built the ordinary way, for comparison with the assistant: the same class
// styles, window size, ten controls with their texts, styles, ids and font, the same text limit,
// focus and dialog-manager loop, but every system call linked through the import table instead of
// reached by name. The first step restricts the library search as the assistant's does, so that
// the two differ only in how they reach the system. Built with the assistant's flags.
// Built a second time with LINK_ALL (controls_all.exe): the same window linking, as an ordinary
// program of the same job would, also the libraries of the later steps (version, bcrypt, ole32,
// shell32, comdlg32), which the loader then loads before the window appears.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#ifdef LINK_ALL
#include <bcrypt.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#endif

namespace {

HWND window;

LRESULT CALLBACK controls_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}

HWND child(const wchar_t* cls, const wchar_t* caption, DWORD style, int x, int y, int width,
           int height, int id) {
    HWND control = CreateWindowExW(0, cls, caption, style | WS_CHILD | WS_VISIBLE, x, y, width, height,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 1);
    return control;
}

}  // namespace

#ifdef LINK_ALL
// One function of each library, so that the linker keeps its import.
void* volatile used[] = {reinterpret_cast<void*>(&GetFileVersionInfoSizeW),
                         reinterpret_cast<void*>(&BCryptOpenAlgorithmProvider),
                         reinterpret_cast<void*>(&CoInitializeEx), reinterpret_cast<void*>(&ShellExecuteExW),
                         reinterpret_cast<void*>(&GetOpenFileNameW)};
#endif

int main() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = controls_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"TavrelonControlsWindow";
    RegisterClassExW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"Tavrelon \u2013 Ersteinrichtung",
                             WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                             530, 365, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;

    constexpr DWORD field_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    child(L"STATIC", L"Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.", 0, 20, 16, 480, 25, 0);
    const wchar_t* const labels[3] = {L"Dein Name (z. B. Alex)", L"Rufzeichen (freiwillig)",
                                      L"Wohnort oder Locator (z. B. Berlin oder JO62)"};
    HWND first = nullptr;
    for (int i = 0; i < 3; ++i) {
        child(L"STATIC", labels[i], 0, 20, 50 + 60 * i, 480, 23, 0);
        HWND field = child(L"EDIT", L"", field_style, 20, 72 + 60 * i, 470, 28, 10 + i);
        SendMessageW(field, EM_SETLIMITTEXT, 64, 0);
        if (i == 0) first = field;
    }
    child(L"BUTTON", L"TeamSpeak 3 einrichten", WS_TABSTOP, 20, 235, 300, 40, 100);
    child(L"BUTTON", L"TS3 ausw\u00e4hlen", WS_TABSTOP, 330, 235, 160, 40, 101);
    child(L"STATIC", L"Keine Anmeldung auf der Webseite n\u00f6tig.", 0, 20, 285, 470, 36, 0);

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(first);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
