// The manual selection behind "TS3 auswählen": for a client installed where discovery does not
// look, the member picks the executable in the system's open-file dialog, confirms the Funkname,
// and the client starts. Runs wholly on the window thread; every dialog is modal to the window.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <iterator>

#include "client/contract.h"
#include "setup/flows.h"
#include "setup/nickname.h"
#include "ui/calls.h"
#include "ui/unicode.h"
#include "ui/window.h"

namespace {

// The dialog's record as the 64-bit system expects it; lStructSize hands it this size.
static_assert(sizeof(OPENFILENAMEW) == 152, "the 64-bit OPENFILENAMEW");

// The file name buffer, in UTF-16 units. It lives as long as the process, like every buffer the
// assistant hands to the window system.
constexpr DWORD units = 4096;
wchar_t picked[units];

// One filter pair, "TeamSpeak 3 Client" and the two client file names joined by ';', and the
// closing empty entry; the NULs inside are why it cannot go through p.
const wchar_t* filter() {
    static const std::wstring pair = utf16("TeamSpeak 3 Client") + L'\0' +
                                     utf16(std::string(client64) + ';' + client32) + L'\0' + L'\0';
    return pair.c_str();
}

// Shows the open-file dialog and gives the chosen path; false when the member cancelled or the
// dialog failed. comdlg32 comes from the system directory only, like every system library, and
// stays loaded once it is: the dialog may leave work of its own running after it returns.
bool pick(std::string& path) {
    std::fill(std::begin(picked), std::end(picked), L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.hInstance = nullptr;
    dialog.lpstrFilter = filter();
    dialog.lpstrCustomFilter = nullptr;
    dialog.nMaxCustFilter = 0;
    dialog.nFilterIndex = 0;
    dialog.lpstrFile = picked;
    dialog.nMaxFile = units;  // counted in UTF-16 units, not bytes
    dialog.lpstrFileTitle = nullptr;
    dialog.nMaxFileTitle = 0;
    dialog.lpstrInitialDir = nullptr;
    dialog.lpstrTitle = p("Bitte TeamSpeak-3-Programm ausw\u00e4hlen");
    dialog.Flags = OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    static_assert((OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST) == 0x1808);
    // A BOOL: only the lower 32 bits of the result word count.
    if (static_cast<BOOL>(call("comdlg32.dll", "GetOpenFileNameW", &dialog)) == 0) return false;

    std::size_t n = 0;
    while (n < units && picked[n]) ++n;
    path = utf8(std::wstring_view(picked, n));
    return true;
}

}  // namespace

void choose() {
    std::string name = get(fields[0]), call_sign = get(fields[1]), location = get(fields[2]);
    if (points(name) < 2 || location.empty()) {
        box("Bitte zuerst Name und Wohnort oder Locator eingeben.", warning);
        return;
    }

    std::string path;
    if (!pick(path)) return;

    std::string nick = nickname(name, call_sign, location);
    if (box("Funkname: " + nick + "\nJetzt in TeamSpeak 3 \u00fcbernehmen?", question) != IDYES)
        return;

    if (std::string message = launch(path, nick); !message.empty()) {
        box(message, warning);
        return;
    }
    text(status, opened);
    box("Bitte best\u00e4tige den Favoriten in TeamSpeak 3, falls gefragt. Danach nur noch "
        "TeamSpeak 3 verwenden.",
        information);
}
