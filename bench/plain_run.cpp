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
// The window is the one of plain_window.h, the query the one of reg_query.h. Every system call is
// linked through the import table; built with the assistant's flags. The server's host comes from
// the build (PLAIN_SERVER_HOST).
#include <cstring>
#include <string>

#include "client/contract.h"
#include "plain_window.h"
#include "reg_query.h"

namespace {

HWND window;
plain_controls controls;
bool steps;  // PLAIN_STEPS is set
std::wstring nick;

std::wstring field(int i) {
    wchar_t buffer[256] = {};
    GetWindowTextW(controls.fields[i], buffer, 256);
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
    reg_command reg = handler_query();
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE null = null_device();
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
    BOOL started = CreateProcessW(reg.program.c_str(), reg.line.data(), nullptr, nullptr, TRUE, 0, nullptr,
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
            for (const char* file : {client64, client32}) {
                std::wstring path = std::wstring(value) + L"\\" +
                                    std::wstring(folder, folder + std::strlen(folder)) + L"\\" +
                                    std::wstring(file, file + std::strlen(file));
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
    EnableWindow(controls.button, FALSE);
    SetWindowTextW(controls.status, L"TeamSpeak 3 wird gesucht \u2026");
    if (HANDLE thread = CreateThread(nullptr, 0, task, nullptr, 0, nullptr)) CloseHandle(thread);
}

LRESULT CALLBACK plain_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COMMAND && LOWORD(wparam) == setup_id) {
        setup();
        return 0;
    }
    if (message == WM_APP + 1) {
        EnableWindow(controls.button, TRUE);
        return 0;
    }
    return plain_quit(handle, message, wparam, lparam);
}

}  // namespace

int main() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    steps = GetEnvironmentVariableW(L"PLAIN_STEPS", nullptr, 0) > 0;
    // The assistant's class name, so that the whole-run driver finds this window the same way.
    window = plain_window(window_class, window_caption, plain_proc);
    if (!window) return 1;
    controls = plain_fill(window);
    return plain_loop(window, controls.fields[0]);
}
