// The assistant's window written the ordinary way, for the bench's plain window programs (bare.cpp,
// controls.cpp, plain_run.cpp; plain_steps.cpp takes the bare window): the same class styles, frame
// and size, the ten controls with their texts, places, styles, ids and font, the same text limit,
// focus and dialog-manager loop, every system call linked through the import table. Of the
// assistant they take only its values: the control ids (ui/ids.h) and the window's class,
// caption, size, texts and places (ui/layout.h), none of its code.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "ui/ids.h"
#include "ui/layout.h"

// The controls a plain program reads or changes after they are made.
struct plain_controls {
    HWND fields[field_count];  // name, call sign, location
    HWND button;     // the guided setup's button
    HWND status;     // the status line at the bottom
};

// A UTF-8 text as the UTF-16 the window system takes, converted the ordinary way into a buffer
// that lives until the end of the caller's statement; the window system copies what it keeps.
struct plain_text {
    wchar_t units[128];
};
inline plain_text plain_wide(const char* text) {
    plain_text out = {};
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.units, 128);
    return out;
}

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
// plain_loop shows it); null when it could not be made. The class and caption are UTF-8.
inline HWND plain_window(const char* class_name, const char* caption, WNDPROC proc) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    plain_text cls = plain_wide(class_name);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = cls.units;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, cls.units, plain_wide(caption).units, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                           CW_USEDEFAULT, CW_USEDEFAULT, window_width, window_height, nullptr, nullptr, instance,
                           nullptr);
}

inline HWND plain_child(HWND window, const wchar_t* cls, const char* caption, DWORD style, place at, int id) {
    HWND control = CreateWindowExW(0, cls, plain_wide(caption).units, style | WS_CHILD | WS_VISIBLE, at.x, at.y,
                                   at.width, at.height, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   nullptr, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 1);
    return control;
}

// The assistant's ten controls in the window.
inline plain_controls plain_fill(HWND window) {
    plain_controls made = {};
    constexpr DWORD field_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    plain_child(window, L"STATIC", headline, 0, headline_place, 0);
    for (int i = 0; i < field_count; ++i) {
        plain_child(window, L"STATIC", labels[i], 0, label_place(i), 0);
        made.fields[i] = plain_child(window, L"EDIT", "", field_style, field_place(i), field_ids[i]);
        SendMessageW(made.fields[i], EM_SETLIMITTEXT, field_limit, 0);
    }
    made.button = plain_child(window, L"BUTTON", setup_caption, WS_TABSTOP, setup_place, setup_id);
    plain_child(window, L"BUTTON", choose_caption, WS_TABSTOP, choose_place, choose_id);
    made.status = plain_child(window, L"STATIC", first_status, 0, status_place, 0);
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
