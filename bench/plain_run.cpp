// The member's run written the plain way, for comparison with the assistant's whole run: the
// same window (class, size, ten controls) and, on "TeamSpeak 3 einrichten", the same Funkname
// question (text, title and kind). On "Ja" the window's own thread asks reg.exe for the link
// handler's command (the same program and arguments, standard input from the null device, the
// answer read through a pipe), takes the first quoted path of the answer, or else the first
// client file in the usual install folders, and starts it in its own folder with the same server
// link the assistant gives it. No background thread, no version check, no handle list: what an
// ordinary program does.
// With the environment variable PLAIN_STEPS set, it also takes the steps the assistant must take
// on the way: the button greyed and the status line set at the click, the search and the start
// on one background thread, and the client's version resource read twice (when found and before
// the start, major file version 3), so that the cost of those steps can be told from the cost of
// how the assistant is built.
// Every system call is linked through the import table; built with the assistant's flags. The
// server's host comes from the build (PLAIN_SERVER_HOST).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>
#include <string>

#include "client/contract.h"

namespace {

HWND window;
HWND fields[3];
HWND button, status;
bool steps;  // PLAIN_STEPS is set
std::wstring nick;

std::wstring field(int i) {
    wchar_t buffer[256] = {};
    GetWindowTextW(fields[i], buffer, 256);
    return buffer;
}

// Percent-encoding of the UTF-8 bytes, unreserved ones kept, as in a URL's query.
std::wstring escape(const std::wstring& text) {
    char bytes[512];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes,
                                sizeof bytes, nullptr, nullptr);
    std::wstring out;
    for (int i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
            b == '_' || b == '.' || b == '~') {
            out += static_cast<wchar_t>(b);
        } else {
            wchar_t hex[4];
            wsprintfW(hex, L"%%%02X", b);
            out += hex;
        }
    }
    return out;
}

// The first quoted text of reg.exe's answer, or "".
std::wstring registered() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring program = std::wstring(system) + L"\\reg.exe";
    std::wstring command = L"\"" + program + L"\" query HKCR\\ts3server\\shell\\open\\command /ve";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null;
    si.hStdOutput = write_end;
    si.hStdError = null;
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &si, &pi);
    CloseHandle(write_end);
    CloseHandle(null);
    std::string output;
    char chunk[4096];
    DWORD got = 0;
    while (started && ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, got);
    CloseHandle(read_end);
    if (!started) return L"";
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::size_t open = output.find('"');
    std::size_t close = open == std::string::npos ? open : output.find('"', open + 1);
    if (code != 0 || close == std::string::npos) return L"";
    std::string path = output.substr(open + 1, close - open - 1);
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    return wide;
}

// True when the file's version resource says major file version 3.
bool major3(const std::wstring& path) {
    DWORD zero = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &zero);
    if (size == 0) return false;
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    return GetFileVersionInfoW(path.c_str(), 0, size, block.data()) &&
           VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
           length >= sizeof *fixed && fixed->dwSignature == 0xFEEF04BD && HIWORD(fixed->dwFileVersionMS) == 3;
}

// The first client file in the usual install folders, or "".
std::wstring installed() {
    for (const wchar_t* name : search_variables) {
        wchar_t value[MAX_PATH];
        DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) continue;
        for (const char* folder : search_folders)
            for (const wchar_t* file : {L"ts3client_win64.exe", L"ts3client_win32.exe"}) {
                std::wstring path = std::wstring(value) + L"\\" +
                                    std::wstring(folder, folder + std::strlen(folder)) + L"\\" + file;
                DWORD attributes = GetFileAttributesW(path.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return path;
            }
    }
    return L"";
}

// Finds the client and starts it, then says so.
void search() {
    std::wstring path = registered();
    if (steps && !path.empty() && !major3(path)) path.clear();
    if (path.empty()) {
        path = installed();
        if (steps && !path.empty() && !major3(path)) path.clear();
    }
    // Checked once more before the start, as the assistant does.
    if (steps && !path.empty() && !major3(path)) path.clear();
    if (path.empty()) {
        MessageBoxW(window, L"TeamSpeak 3 wurde nicht gefunden.", L"Tavrelon \u2013 TeamSpeak 3", MB_ICONWARNING);
        return;
    }
    std::wstring folder = path.substr(0, path.rfind(L'\\'));
    std::wstring command = L"\"" + path + L"\" ts3server://" PLAIN_SERVER_HOST L"?addbookmark=Tavrelon&nickname=" +
                           escape(nick);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    MessageBoxW(window, L"TeamSpeak 3 wurde gestartet.", L"Tavrelon \u2013 TeamSpeak 3", MB_ICONINFORMATION);
}

DWORD WINAPI task(void*) {
    search();
    PostMessageW(window, WM_APP + 1, 0, 0);
    return 0;
}

void setup() {
    nick = field(0) + L" " + field(1) + L" - " + field(2);
    std::wstring question = L"Dein Funkname lautet:\n" + nick + L"\n\nSo in TeamSpeak 3 \u00fcbernehmen?";
    if (MessageBoxW(window, question.c_str(), L"Tavrelon \u2013 TeamSpeak 3", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!steps) {
        search();
        return;
    }
    EnableWindow(button, FALSE);
    SetWindowTextW(status, L"TeamSpeak 3 wird gesucht \u2026");
    if (HANDLE thread = CreateThread(nullptr, 0, task, nullptr, 0, nullptr)) CloseHandle(thread);
}

LRESULT CALLBACK plain_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && LOWORD(wparam) == 100) {
        setup();
        return 0;
    }
    if (message == WM_APP + 1) {
        EnableWindow(button, TRUE);
        return 0;
    }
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

int main() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    steps = GetEnvironmentVariableW(L"PLAIN_STEPS", nullptr, 0) > 0;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = plain_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // The assistant's class name, so that the whole-run driver finds this window the same way.
    wc.lpszClassName = L"TavrelonTS3Setup";
    RegisterClassExW(&wc);
    window = CreateWindowExW(0, wc.lpszClassName, L"Tavrelon \u2013 Ersteinrichtung",
                             WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT,
                             530, 365, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;

    constexpr DWORD field_style = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    child(L"STATIC", L"Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.", 0, 20, 16, 480, 25, 0);
    const wchar_t* const labels[3] = {L"Dein Name (z. B. Alex)", L"Rufzeichen (freiwillig)",
                                      L"Wohnort oder Locator (z. B. Berlin oder JO62)"};
    for (int i = 0; i < 3; ++i) {
        child(L"STATIC", labels[i], 0, 20, 50 + 60 * i, 480, 23, 0);
        fields[i] = child(L"EDIT", L"", field_style, 20, 72 + 60 * i, 470, 28, 10 + i);
        SendMessageW(fields[i], EM_SETLIMITTEXT, 64, 0);
    }
    button = child(L"BUTTON", L"TeamSpeak 3 einrichten", WS_TABSTOP, 20, 235, 300, 40, 100);
    child(L"BUTTON", L"TS3 ausw\u00e4hlen", WS_TABSTOP, 330, 235, 160, 40, 101);
    status = child(L"STATIC", L"Keine Anmeldung auf der Webseite n\u00f6tig.", 0, 20, 285, 470, 36, 0);

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetFocus(fields[0]);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
