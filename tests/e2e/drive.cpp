#include "drive.h"

#include <cwchar>
#include <map>

std::wstring u8(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::wstring build_path(const std::wstring& relative) {
    return u8(TAVRELON_BUILD) + L"\\" + relative;
}

std::wstring product() { return build_path(L"tavrelon-setup.exe"); }

namespace {

// The driver's own environment with the changes applied, as a sorted environment block.
std::wstring block(const environment& env) {
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    wchar_t* all = GetEnvironmentStringsW();
    for (wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
        std::wstring line = entry;
        std::size_t eq = line.find(L'=', 1);  // "=C:=C:\..." entries start with '='
        if (eq == std::wstring::npos) continue;
        vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    FreeEnvironmentStringsW(all);
    for (const auto& [name, value] : env) {
        if (value.empty()) vars.erase(name);
        else vars[name] = value;
    }
    std::wstring out;
    for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
    out += L'\0';
    return out;
}

struct search {
    DWORD pid;
    HWND owner;
    const wchar_t* cls;
    HWND found;
};

BOOL CALLBACK visit(HWND handle, LPARAM param) {
    auto* s = reinterpret_cast<search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(handle, &pid);
    if (pid != s->pid || !IsWindowVisible(handle)) return TRUE;
    if (_wcsicmp(class_of(handle).c_str(), s->cls) != 0) return TRUE;
    if (s->owner && GetWindow(handle, GW_OWNER) != s->owner) return TRUE;
    s->found = handle;
    return FALSE;
}

HWND top(DWORD pid, HWND owner, const wchar_t* cls) {
    search s = {pid, owner, cls, nullptr};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace

session::~session() {
    if (process.hProcess) {
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 10000);
        }
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

bool open(session& s, const environment& env, const std::wstring& exe) {
    std::wstring env_block = block(env);
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, env_block.data(), nullptr, &si, &s.process))
        return false;
    for (int i = 0; i < 1200 && !s.window; ++i) {
        s.window = top(s.process.dwProcessId, nullptr, L"TavrelonTS3Setup");
        if (!s.window) Sleep(50);
    }
    return s.window != nullptr && answers(s);
}

bool ended(session& s, DWORD ms) {
    return WaitForSingleObject(s.process.hProcess, ms) == WAIT_OBJECT_0;
}

DWORD shut(session& s) {
    PostMessageW(s.window, WM_CLOSE, 0, 0);
    DWORD code = 0xFFFFFFFF;
    if (ended(s, 30000)) GetExitCodeProcess(s.process.hProcess, &code);
    else TerminateProcess(s.process.hProcess, 1);
    return code;
}

HWND item(const session& s, int id) { return GetDlgItem(s.window, id); }

std::wstring read(HWND handle) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(handle, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length);
    std::wstring out(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(handle, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(out.data()),
                        SMTO_ABORTIFHUNG, 10000, &got);
    out.resize(got);
    return out;
}

std::wstring class_of(HWND handle) {
    wchar_t name[256] = {};
    GetClassNameW(handle, name, 256);
    return name;
}

void type(HWND field, const std::wstring& text) {
    for (wchar_t c : text) {
        DWORD_PTR ignored;
        SendMessageTimeoutW(field, WM_CHAR, c, 1, SMTO_ABORTIFHUNG, 10000, &ignored);
    }
}

void fill(const session& s, const std::wstring& name, const std::wstring& call,
          const std::wstring& location) {
    type(item(s, name_id), name);
    type(item(s, call_id), call);
    type(item(s, location_id), location);
}

void click(const session& s, int id) { PostMessageW(item(s, id), BM_CLICK, 0, 0); }

HWND focus(const session& s) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(s.process.dwThreadId, &info);
    return info.hwndFocus;
}

void tab(const session& s) {
    HWND target = focus(s);
    // Through the queue, where the assistant's loop hands it to the dialog manager.
    PostMessageW(target, WM_KEYDOWN, VK_TAB, 0x000F0001);
    PostMessageW(target, WM_KEYUP, VK_TAB, 0xC00F0001);
    answers(s);
    // A sent message can overtake posted ones: wait until the focus has settled.
    for (int i = 0; i < 100 && focus(s) == target; ++i) Sleep(20);
}

bool answers(const session& s, DWORD ms) {
    DWORD_PTR ignored;
    return SendMessageTimeoutW(s.window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ms, &ignored) != 0;
}

message_box current_box(const session& s) {
    message_box box;
    box.handle = top(s.process.dwProcessId, s.window, L"#32770");
    if (!box.handle) return box;
    box.title = read(box.handle);
    box.text = read(GetDlgItem(box.handle, 0xFFFF));  // the text's static control
    box.ok = GetDlgItem(box.handle, IDOK) != nullptr;
    box.yes = GetDlgItem(box.handle, IDYES) != nullptr;
    box.no = GetDlgItem(box.handle, IDNO) != nullptr;
    return box;
}

message_box wait_box(const session& s, DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
        message_box box = current_box(s);
        if (box && !box.text.empty()) return box;
        if (waited >= ms) return {};
        Sleep(50);
    }
}

bool answer(const message_box& box, int id) {
    HWND button = GetDlgItem(box.handle, id);
    if (!button) return false;
    PostMessageW(button, BM_CLICK, 0, 0);
    for (int i = 0; i < 600; ++i) {
        if (!IsWindow(box.handle) || !IsWindowVisible(box.handle)) return true;
        Sleep(50);
    }
    return false;
}

bool screenshot(const session& s, const std::wstring& path) {
    RECT r;
    GetWindowRect(s.window, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    DWORD row = ((w * 3 + 3) / 4) * 4, size = row * h;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
    file.bfSize = file.bfOffBits + size;
    bool ok = false;
    HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD n;
        ok = WriteFile(out, &file, sizeof(file), &n, nullptr) &&
             WriteFile(out, &info.bmiHeader, sizeof(info.bmiHeader), &n, nullptr) &&
             WriteFile(out, bits, size, &n, nullptr);
        CloseHandle(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}
