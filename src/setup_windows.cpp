// The assistant's entry: builds the one fixed-size window with its ten controls and runs the
// message loop on this thread until the window is gone, then tidies the temporary folder. It
// takes no arguments and reads no configuration; the flows start only when the member clicks a
// button.
#include "client/contract.h"
#include "client/scratch.h"
#include "ui/calls.h"
#include "ui/layout.h"
#include "ui/window.h"

HWND window;     // the main window
HWND fields[field_count];  // the input fields: name, call sign, location
HWND button;     // "TeamSpeak 3 einrichten", greyed while a guided setup runs
HWND status;     // the status line at the bottom
bool busy;       // a flow runs, from its click until it has ended (window thread only)

namespace {

// Field styles: thin border, tab stop, horizontal scrolling; buttons: tab stop, not default.
constexpr DWORD field_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD button_style = WS_TABSTOP;

// How long the ended assistant, its window gone, may spend on the folders that earlier runs
// left, in milliseconds.
constexpr DWORD sweep_span = 2000;

// A control at its place (child, ui/calls.h).
HWND make(const char* cls, const char* caption, DWORD style, place at, int id) {
    return child(cls, caption, style, at.x, at.y, at.width, at.height, id);
}

// The ten controls, top to bottom, from the places and texts of ui/layout.h.
void controls() {
    make("STATIC", headline, 0, headline_place, 0);
    for (int i = 0; i < field_count; ++i) {
        make("STATIC", labels[i], 0, label_place(i), 0);
        fields[i] = make("EDIT", "", field_style, field_place(i), field_ids[i]);
        // The field itself refuses more than field_limit UTF-16 units.
        call("user32.dll", "SendMessageW", fields[i], EM_SETLIMITTEXT, field_limit, 0);
    }
    button = make("BUTTON", setup_caption, button_style, setup_place, setup_id);
    make("BUTTON", choose_caption, button_style, choose_place, choose_id);
    status = make("STATIC", first_status, 0, status_place, 0);
}

}  // namespace

int main() {
    // Libraries that the system loads by bare name on the assistant's behalf (those the file
    // dialog and the shell pull in) come from the system directory too, never from the
    // assistant's own or the working folder. Where the system lacks the call, it is skipped.
    if (word restrict = address("kernel32.dll", "SetDefaultDllDirectories"))
        reinterpret_cast<BOOL(WINAPI*)(DWORD)>(restrict)(LOAD_LIBRARY_SEARCH_SYSTEM32);

    // Sharp text on a scaled display. The process stays DPI-unaware, so every position, size and
    // font of the window stays as it is and Windows still scales the window as a whole; in this
    // context the system also improves the rendering of text and other GDI drawing (the controls'
    // lines) on a high-DPI display, where it would otherwise stretch a blurred 96-DPI picture
    // ("DPI_AWARENESS_CONTEXT handle": UNAWARE_GDISCALED, Windows 10 1809 and later). The call
    // must come before any window exists ("SetProcessDpiAwarenessContext function (winuser.h)").
    // Where the function is missing (before Windows 10 1703) it is skipped; where the context is
    // refused (before 1809, or when the awareness is already set, as Wine sets it for every
    // process) nothing changes.
    if (word aware = address("user32.dll", "SetProcessDpiAwarenessContext"))
        reinterpret_cast<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>(aware)(
            DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED);

    HINSTANCE instance = reinterpret_cast<HINSTANCE>(call("kernel32.dll", "GetModuleHandleW", nullptr));

    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = reinterpret_cast<HCURSOR>(call("user32.dll", "LoadCursorW", nullptr, 0x7F00));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = p(window_class);
    call("user32.dll", "RegisterClassExW", &wc);

    // Caption, system menu and minimize box: a fixed frame without maximize box or sizing border.
    window = reinterpret_cast<HWND>(call("user32.dll", "CreateWindowExW", 0, p(window_class),
                                         p(window_caption),
                                         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                         CW_USEDEFAULT, window_width, window_height, nullptr, nullptr,
                                         instance, nullptr));
    if (!window) return 0;

    // Run as administrator, the window gets Explorer's "TaskbarButtonCreated" only if its message
    // filter lets it through: a non-elevated Explorer sends from a lower integrity level
    // ("ChangeWindowMessageFilterEx function (winuser.h)"). With it, the download's progress comes
    // back on the taskbar button after an Explorer restart then too. Skipped when the message
    // could not be registered or the system lacks the function.
    if (UINT made = taskbar_made())
        if (word filter = address("user32.dll", "ChangeWindowMessageFilterEx"))
            reinterpret_cast<BOOL(WINAPI*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT)>(filter)(
                window, made, MSGFLT_ALLOW, nullptr);

    controls();
    call("user32.dll", "ShowWindow", window, SW_SHOW);
    call("user32.dll", "UpdateWindow", window);
    call("user32.dll", "SetFocus", fields[0]);

    MSG msg;
    // GetMessageW answers -1 on error, so its result is read as a signed 32-bit number.
    while (static_cast<int32_t>(call("user32.dll", "GetMessageW", &msg, nullptr, 0, 0)) > 0) {
        // The dialog manager gives Tab and Shift+Tab between the fields and the buttons.
        // Its answer is a BOOL: only the lower 32 bits of the result word count.
        if (static_cast<BOOL>(call("user32.dll", "IsDialogMessageW", window, &msg))) continue;
        call("user32.dll", "TranslateMessage", &msg);
        call("user32.dll", "DispatchMessageW", &msg);
    }
    // The window is gone and nobody waits for what follows. A temporary folder that could not
    // be removed while the assistant ran gets one last try; then the folders that earlier runs
    // left in the temporary folder go, as far as sweep_span allows: the process waits no longer
    // for them, whatever their calls wait for, no further one is begun after it, and a temporary
    // folder on a share is not listed. The process ends right after, whatever the retry thread
    // and the removal's thread are doing.
    wipe_at_close();
    wipe_leftovers_within(temporary(), scratch_prefix, sweep_span);
    return 0;
}
