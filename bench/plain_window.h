// The assistant's window written the ordinary way, for the bench's plain window programs (bare.cpp,
// controls.cpp, plain_run.cpp; plain_steps.cpp takes the bare window): the same class styles, frame and size, the ten controls with their
// texts, styles, ids and font, the same text limit, focus and dialog-manager loop, every system
// call linked through the import table. Of the assistant they take only the control ids
// (ui/ids.h), none of its code.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "ui/ids.h"

// The controls a plain program reads or changes after they are made.
struct plain_controls {
    HWND fields[3];  // name, call sign, location
    HWND button;     // "TeamSpeak 3 einrichten"
    HWND status;     // the status line at the bottom
};

// The part of a window procedure that every plain program has: the end of the message loop when
// its window is gone.
inline LRESULT CALLBACK plain_quit(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(handle, message, wparam, lparam);
}

// Registers the class and makes the window of the assistant's frame and size (hidden until
// plain_loop shows it); null when it could not be made.
inline HWND plain_window(const wchar_t* class_name, const wchar_t* title, WNDPROC proc) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = class_name;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, class_name, title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                           CW_USEDEFAULT, 530, 365, nullptr, nullptr, instance, nullptr);
}

inline HWND plain_child(HWND window, const wchar_t* cls, const wchar_t* caption, DWORD style, int x, int y,
                        int width, int height, int id) {
    HWND control = CreateWindowExW(0, cls, caption, style | WS_CHILD | WS_VISIBLE, x, y, width, height,
                                   window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 1);
    return control;
}

// The assistant's ten controls in the window.
inline plain_controls plain_fill(HWND window) {
    plain_controls made = {};
    constexpr DWORD field_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    plain_child(window, L"STATIC", L"Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.", 0, 20, 16, 480,
                25, 0);
    const int ids[3] = {name_id, call_sign_id, location_id};
    const wchar_t* const labels[3] = {L"Dein Name (z. B. Alex)", L"Rufzeichen (freiwillig)",
                                      L"Wohnort oder Locator (z. B. Berlin oder JO62)"};
    for (int i = 0; i < 3; ++i) {
        plain_child(window, L"STATIC", labels[i], 0, 20, 50 + 60 * i, 480, 23, 0);
        made.fields[i] = plain_child(window, L"EDIT", L"", field_style, 20, 72 + 60 * i, 470, 28, ids[i]);
        SendMessageW(made.fields[i], EM_SETLIMITTEXT, 64, 0);
    }
    made.button = plain_child(window, L"BUTTON", L"TeamSpeak 3 einrichten", WS_TABSTOP, 20, 235, 300, 40, setup_id);
    plain_child(window, L"BUTTON", L"TS3 ausw\u00e4hlen", WS_TABSTOP, 330, 235, 160, 40, choose_id);
    made.status = plain_child(window, L"STATIC", L"Keine Anmeldung auf der Webseite n\u00f6tig.", 0, 20, 285, 470,
                              36, 0);
    return made;
}

// Shows the window with the focus in the first field and runs the message loop, Tab and
// Shift+Tab through the dialog manager, until the window is gone.
inline int plain_loop(HWND window, HWND first) {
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
