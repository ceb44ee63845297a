#include "drive.h"

#include "../children.h"
#include "../linux_side.h"
#include "client/contract.h"

#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <map>

const std::wstring title = L"Tavrelon \u2013 TeamSpeak 3";
const std::wstring idle = L"Keine Anmeldung auf der Webseite n\u00f6tig.";
const std::wstring opened = L"TeamSpeak 3 ge\u00f6ffnet \u2013 Favorit dort best\u00e4tigen.";
const std::wstring searching = L"TeamSpeak 3 wird gesucht \u2026";
const std::wstring downloading = L"TeamSpeak 3 wird heruntergeladen und installiert \u2026";
const std::wstring unfinished = L"Nicht abgeschlossen. Du kannst es erneut versuchen.";
const std::wstring started =
    L"TeamSpeak 3 wurde gestartet.\n"
    L"Bitte best\u00e4tige dort das Lesezeichen Tavrelon, falls gefragt.\n\n"
    L"Danach brauchst du diesen Assistenten nicht mehr.\n"
    L"Sprachansagen: Optionen > Meldungen > Sounds deactivated.\n"
    L"Bitte 3 Sekunden Sprechpause einhalten.";
const std::wstring not_found =
    L"TeamSpeak 3 wurde nicht an den \u00fcblichen Orten gefunden.\n\n"
    L"Soll TeamSpeak 3 (64 Bit) jetzt vom offiziellen Anbieter heruntergeladen und installiert "
    L"werden?\nTeamSpeak 6 wird nicht gestartet.";
const std::wstring declined =
    L"Installation abgelehnt. Falls TS3 an einem anderen Ort installiert ist, kannst du die EXE "
    L"\u00fcber die Schaltfl\u00e4che 'TS3 ausw\u00e4hlen' angeben.";
const std::wstring dialog_title = L"Bitte TeamSpeak-3-Programm ausw\u00e4hlen";
const std::wstring confirm_bookmark =
    L"Bitte best\u00e4tige den Favoriten in TeamSpeak 3, falls gefragt. Danach nur noch "
    L"TeamSpeak 3 verwenden.";

std::wstring test_name() {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::wstring(name.begin(), name.end());
}

std::wstring u8(const char* text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
    return out;
}

std::wstring build_path(const std::wstring& relative) {
    return u8(TAVRELON_BUILD) + L"\\" + relative;
}

std::wstring product() { return build_path(L"tavrelon-ts3.exe"); }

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

namespace {

struct search {
    DWORD pid;
    HWND owner;
    const wchar_t* cls;
    HWND found;
    HWND skip;
};

BOOL CALLBACK visit(HWND handle, LPARAM param) {
    auto* s = reinterpret_cast<search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(handle, &pid);
    if (pid != s->pid || !IsWindowVisible(handle)) return TRUE;
    if (_wcsicmp(class_of(handle).c_str(), s->cls) != 0) return TRUE;
    if (s->owner && GetWindow(handle, GW_OWNER) != s->owner) return TRUE;
    if (handle == s->skip) return TRUE;
    s->found = handle;
    return FALSE;
}

HWND top(DWORD pid, HWND owner, const wchar_t* cls, HWND skip = nullptr) {
    search s = {pid, owner, cls, nullptr, skip};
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
    // A refused start fails at once with the system's error code. The one refused start seen here
    // under Wine fits a child that died before it was set up (error 1359), its heap where Wine maps
    // its shared page; the test scripts start Wine with a fixed layout that rules that out
    // (scripts/fixed-layout.sh).
    if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        env_block.data(), nullptr, &si, &s.process)) {
        ADD_FAILURE() << "the assistant did not start: error " << GetLastError();
        return false;
    }
    for (int i = 0; i < 1200 && !s.window; ++i) {
        s.window = top(s.process.dwProcessId, nullptr, L"TavrelonTS3Setup");
        if (!s.window) Sleep(50);
    }
    if (!s.window) {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(s.process.hProcess, &code);
        ADD_FAILURE() << "the assistant showed no window; exit code " << code;
        return false;
    }
    if (!answers(s)) {
        ADD_FAILURE() << "the assistant's window does not answer";
        return false;
    }
    return true;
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
    // One WM_GETTEXT into a buffer with room to spare; a text that fills it may have grown since
    // its length was asked, so it is read again with more room. The read waits for the window's
    // thread to take the message: a thread that has not looked at its queue for five seconds
    // counts as hung, and SMTO_ABORTIFHUNG would give up at once and read an empty text. That is
    // the flow's thread when it raises a box after a long download (a shown box whose message
    // loop has not begun yet).
    DWORD_PTR length = 0;
    SendMessageTimeoutW(handle, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 10000, &length);
    for (std::size_t room = length + 256;; room *= 2) {
        std::wstring out(room, L'\0');
        DWORD_PTR got = 0;
        SendMessageTimeoutW(handle, WM_GETTEXT, room, reinterpret_cast<LPARAM>(out.data()),
                            SMTO_NORMAL, 10000, &got);
        if (got + 1 < room) {
            out.resize(got);
            return out;
        }
    }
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
    type(item(s, call_sign_id), call);
    type(item(s, location_id), location);
}

void set_text(HWND control, const std::wstring& text) {
    DWORD_PTR ignored;
    SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, 10000, &ignored);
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

message_box current_box(const session& s, HWND except) {
    message_box box;
    box.handle = top(s.process.dwProcessId, s.window, L"#32770", except);
    if (!box.handle) return box;
    box.title = read(box.handle);
    box.text = read(GetDlgItem(box.handle, 0xFFFF));  // the text's static control
    box.ok = GetDlgItem(box.handle, IDOK) != nullptr;
    box.yes = GetDlgItem(box.handle, IDYES) != nullptr;
    box.no = GetDlgItem(box.handle, IDNO) != nullptr;
    return box;
}

message_box wait_box(const session& s, DWORD ms, HWND except) {
    for (DWORD waited = 0;; waited += 50) {
        message_box box = current_box(s, except);
        if (box && !box.text.empty()) return box;
        if (waited >= ms) return {};
        Sleep(50);
    }
}

message_box past_question(const session& s, const std::wstring& name, const std::wstring& location) {
    fill(s, name, L"", location);
    click(s, setup_id);
    message_box question = wait_box(s);
    EXPECT_TRUE(answer(question, IDYES));
    return wait_box(s);
}

message_box picked(const session& s, const std::wstring& name, const std::wstring& location,
                   const std::wstring& client) {
    fill(s, name, L"", location);
    click(s, choose_id);
    HWND dialog = wait_dialog(s, dialog_title);
    EXPECT_TRUE(dialog) << "no file dialog";
    if (!dialog || !open_file(dialog, client)) return {};
    message_box question = wait_box(s);
    EXPECT_TRUE(question.yes) << "no question with a yes button";
    if (!question.yes || !answer(question, IDYES)) return {};
    return wait_box(s);
}

HWND status_of(const session& s) {
    HWND last = nullptr;
    for (HWND c = GetWindow(s.window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) last = c;
    return last;
}

message_box follow_offer(const session& s, const message_box& offer, std::vector<std::wstring>& seen) {
    seen.clear();
    if (!offer) return {};
    PostMessageW(GetDlgItem(offer.handle, IDYES), BM_CLICK, 0, 0);
    for (int i = 0; i < 24000; ++i) {
        std::wstring now = read(status_of(s));
        // The searching text stays until the background task has taken the answer.
        if (!(seen.empty() && now == searching) && (seen.empty() || seen.back() != now)) seen.push_back(now);
        message_box next = current_box(s, offer.handle);
        if (next && !next.text.empty()) return next;
        Sleep(5);
    }
    return {};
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

bool screenshot(const session& s, const std::wstring& path, HWND also) {
    RECT r;
    GetWindowRect(s.window, &r);
    if (also) {
        RECT other;
        GetWindowRect(also, &other);
        UnionRect(&r, &r, &other);
    }
    // Give the window a moment to paint what it just changed.
    RedrawWindow(s.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (also) RedrawWindow(also, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(300);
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

// --- Fixture folders, the link handler and the stand-ins' records ---------------------------

void remove_tree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring full = path + L"\\" + name;
            SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) remove_tree(full);
            else DeleteFileW(full.c_str());
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> names_in(const std::wstring& folder) {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return out;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") out.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return out;
}

int entries(const std::wstring& folder) { return static_cast<int>(names_in(folder).size()); }

namespace {

void make_folders(const std::wstring& path) {
    for (std::size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

}  // namespace

folder_fixture::folder_fixture(const std::wstring& name) : root(build_path(L"work\\" + name)) {
    remove_tree(root);
    make_folders(root);
}

folder_fixture::~folder_fixture() { remove_tree(root); }

environment folder_fixture::machine(const std::wstring& temp, const environment& more) const {
    CreateDirectoryW(path(temp).c_str(), nullptr);
    environment env = searched({path(L"pf64"), path(L"pf"), path(L"pf86"), path(L"local"), path(L"roaming")},
                               {{L"TMP", path(temp)}, {L"TEMP", path(temp)},
                                {L"TAVRELON_CLIENT_RECORD", path(L"record.txt")}});
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

environment installs_client(const std::wstring& folder) {
    return {{L"TAVRELON_INSTALLER_CLIENT", stand_in(L"client3.exe")}, {L"TAVRELON_INSTALLER_FOLDER", folder}};
}

void expect_roaming_client_started(const folder_fixture& fx, const std::wstring& temp) {
    std::vector<std::string> record = wait_lines(fx.path(L"record.txt"), 2);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], started_as(fx.path(L"roaming\\TeamSpeak 3 Client\\ts3client_win64.exe"),
                                    "Alex%20-%20Berlin", "ts.tavrelon.invalid"));
    EXPECT_EQ(entries(fx.path(temp)), 0) << "the download folder is gone";
}

std::wstring folder_fixture::put(const std::wstring& relative, const std::wstring& source) const {
    std::wstring target = path(relative);
    make_folders(target.substr(0, target.find_last_of(L'\\')));
    CopyFileW(source.c_str(), target.c_str(), FALSE);
    return target;
}

std::wstring stand_in(const std::wstring& name) { return build_path(L"fixtures\\" + name); }

void set_handler(const std::wstring& command) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"ts3server\\shell\\open\\command", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void remove_handler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ts3server"); }

std::string utf8(const std::wstring& text) {
    if (text.empty()) return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::vector<std::string> lines_of(const std::wstring& file) {
    std::vector<std::string> out;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    std::string all;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) all.append(chunk, got);
    CloseHandle(h);
    std::size_t start = 0;
    for (std::size_t i; (i = all.find('\n', start)) != std::string::npos; start = i + 1) {
        std::string line = all.substr(start, i - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// --- The open-file dialog and the started clients (manual selection) -----------------------

namespace {

// Waits until the window is gone, for at most 30 s.
bool gone(HWND handle) {
    for (int i = 0; i < 600; ++i) {
        if (!IsWindow(handle)) return true;
        Sleep(50);
    }
    return !IsWindow(handle);
}

// A dialog window of the process owned by the owner: any, or a visible one with that title.
struct owned_search {
    DWORD pid;
    HWND owner;
    const std::wstring* title;
    HWND found;
};

BOOL CALLBACK visit_owned(HWND handle, LPARAM param) {
    auto* s = reinterpret_cast<owned_search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(handle, &pid);
    if (pid != s->pid || GetWindow(handle, GW_OWNER) != s->owner || class_of(handle) != L"#32770")
        return TRUE;
    if (s->title && (!IsWindowVisible(handle) || read(handle) != *s->title)) return TRUE;
    s->found = handle;
    return FALSE;
}

}  // namespace

HWND wait_dialog(const session& s, const std::wstring& title, DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
        owned_search search = {s.process.dwProcessId, s.window, &title, nullptr};
        EnumWindows(visit_owned, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        if (waited >= ms) return nullptr;
        Sleep(50);
    }
}

void enter_file(HWND dialog, const std::wstring& text) {
    // The field is an edit inside a combo box inside the ComboBoxEx32 of that id.
    HWND field = GetDlgItem(dialog, file_name_id);
    HWND edit = FindWindowExW(field, nullptr, L"ComboBox", nullptr);
    edit = edit ? FindWindowExW(edit, nullptr, L"Edit", nullptr) : nullptr;
    set_text(edit ? edit : field, text);
    PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

bool open_file(HWND dialog, const std::wstring& path) {
    enter_file(dialog, path);
    return gone(dialog);
}

bool cancel_file(HWND dialog) {
    PostMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
    return gone(dialog);
}

int listed(HWND dialog) {
    HWND list = FindWindowExW(GetDlgItem(dialog, file_view_id), nullptr, L"SysListView32", nullptr);
    DWORD_PTR count = 0;
    if (!list || !SendMessageTimeoutW(list, LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 10000, &count))
        return -1;
    return static_cast<int>(count);
}

bool any_dialog(const session& s) {
    owned_search search = {s.process.dwProcessId, s.window, nullptr, nullptr};
    EnumWindows(visit_owned, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
}

bool has_module(const session& s, const wchar_t* name) {
    // Reading another process's module list can fail while its loader is busy: try again.
    HANDLE snapshot = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 100 && snapshot == INVALID_HANDLE_VALUE; ++i) {
        snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, s.process.dwProcessId);
        if (snapshot == INVALID_HANDLE_VALUE) Sleep(20);
    }
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szModule, name) == 0;
    CloseHandle(snapshot);
    return found;
}

std::vector<DWORD> threads(const session& s) {
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == s.process.dwProcessId) out.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return out;
}

std::vector<DWORD> clients(const session& s) {
    return children(s.process.dwProcessId, {L"ts3client_win64.exe", L"ts3client_win32.exe"});
}

std::string started_as(const std::wstring& client, const std::string& nickname, const std::string& host) {
    return "\"" + utf8(client) + "\" ts3server://" + host + "?addbookmark=Tavrelon&nickname=" + nickname;
}

std::vector<std::string> wait_lines(const std::wstring& file, std::size_t n, DWORD ms) {
    for (DWORD waited = 0;; waited += 50) {
        std::vector<std::string> lines = lines_of(file);
        if (lines.size() >= n || waited >= ms) return lines;
        Sleep(50);
    }
}

// --- The real download tool and the loopback HTTPS server -----------------------------------

std::wstring system_tool() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system) + L"\\curl.exe";
}

environment bridge_environment(const std::wstring& record_folder) {
    return {{L"TAVRELON_BRIDGE_FOLDER", record_folder},
            {L"TAVRELON_BRIDGE_CA", build_path(L"https\\server.ca.pem")},
            {L"https_proxy", L""},
            {L"all_proxy", L""}};
}

bool serve(const char* mode) {
    HANDLE h = CreateFileW(build_path(L"https\\mode").c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(h, mode, static_cast<DWORD>(strlen(mode)), &written, nullptr);
    CloseHandle(h);
    if (!ok || written != strlen(mode)) return false;
    // The server acts on the mode within a moment, not at once: its state file says when its
    // port is shut (for "closed") or open again (for every other mode).
    const std::string want = strcmp(mode, "closed") == 0 ? "closed" : "listening";
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::string> state = lines_of(build_path(L"https\\state"));
        if (!state.empty() && state[0] == want) return true;
        Sleep(20);
    }
    return false;
}

std::wstring make_folder(const std::wstring& path) {
    make_folders(path);
    return path;
}

namespace {

bool there(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void save(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE) return;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
}

std::string contents(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char piece[4096];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
    CloseHandle(file);
    return bytes;
}

// The product's fixed values are ASCII.
std::wstring ascii(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

environment searched(const std::array<std::wstring, 5>& folders, const environment& more) {
    static_assert(std::size(search_variables) == 5);
    environment env;
    for (std::size_t i = 0; i < folders.size(); ++i) env.push_back({search_variables[i], folders[i]});
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

std::wstring scratch_name() { return ascii(scratch_prefix); }
std::wstring installer_file() { return ascii(installer_name); }

leftovers::leftovers(const std::wstring& temp_folder, const std::wstring& target_folder)
    : temp(make_folder(temp_folder)), target(target_folder) {
    make_folder(target + L"\\inner");
    save(target + L"\\keep.txt", "k");
    save(target + L"\\inner\\deep.txt", "d");
    const std::wstring other = make_folder(temp + L"\\" + scratch_name() + L"2718281828");
    save(other + L"\\file", "held");
    held = CreateFileW(other.c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_NE(held, INVALID_HANDLE_VALUE);
    make_folder(temp + L"\\" + scratch_name() + L"Notizen");
    save(temp + L"\\" + scratch_name() + L"Notizen\\notes.txt", "n");
    save(temp + L"\\" + scratch_name() + L"123", "a file of that name");
    std::wstring link = temp + L"\\" + scratch_name() + L"99";
    EXPECT_TRUE(linux_run(L"ln", L"-sT " + unix_path(target) + L" " + unix_path(link),
                          [&] { return there(link); }));
    EXPECT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
}

leftovers::~leftovers() {
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    std::wstring link = temp + L"\\" + scratch_name() + L"99";
    if (there(link)) linux_run(L"rm", L"-f " + unix_path(link), [&] { return !there(link); });
}

std::wstring leftovers::ended_run(const std::wstring& number) const {
    std::wstring folder = make_folder(temp + L"\\" + scratch_name() + number);
    save(folder + L"\\" + installer_file(), std::string(65536, 'p'));
    return folder;
}

void leftovers::expect_kept() const {
    EXPECT_EQ(contents(temp + L"\\" + scratch_name() + L"2718281828\\file"), "held");
    EXPECT_EQ(contents(temp + L"\\" + scratch_name() + L"Notizen\\notes.txt"), "n");
    EXPECT_EQ(contents(temp + L"\\" + scratch_name() + L"123"), "a file of that name");
    EXPECT_EQ(contents(target + L"\\keep.txt"), "k");
    EXPECT_EQ(contents(target + L"\\inner\\deep.txt"), "d");
    DWORD link = GetFileAttributesW((temp + L"\\" + scratch_name() + L"99").c_str());
    EXPECT_TRUE(link == INVALID_FILE_ATTRIBUTES || (link & FILE_ATTRIBUTE_REPARSE_POINT)) << link;
    EXPECT_EQ(entries(temp), link == INVALID_FILE_ATTRIBUTES ? 3 : 4) << "something else is left";
}
