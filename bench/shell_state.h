// What a start through the shell finds and hands over, written alike by `core.exe shell` and
// `plain_steps.exe shell` so that their lines can be set side by side key for key: the library
// search in effect and the modules loaded when the clock starts, the apartment after the join,
// and the fields of the very SHELLEXECUTEINFOW handed to ShellExecuteExW. Only kernel32 and
// functions of libraries already loaded are used, so that reading the state loads nothing the
// program being measured would not have loaded itself.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace shell_state {

inline std::string hex(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

inline std::string ascii(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(std::towlower(*text)) : '?';
    return out;
}

// The library search as this process set it (SetDefaultDllDirectories has no reader, so the
// program says what it passed: "no" when it never called it), and what the search does with a
// name found only beside the executable: beside.dll, which the bench builds next to it, is loaded
// ("loaded") only while the executable's folder is searched; "refused" when it is not, "absent"
// when the file is not there to tell. The probe is loaded and freed before the clock starts.
inline std::string search(DWORD restricted) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring beside(path, n);
    beside = beside.substr(0, beside.find_last_of(L'\\') + 1) + L"beside.dll";
    const char* probe = "absent";
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) {
        HMODULE module = LoadLibraryW(L"beside.dll");
        probe = module ? "loaded" : "refused";
        if (module) FreeLibrary(module);
    }
    return "restricted " + (restricted ? hex(restricted) : std::string("no")) + " beside " + probe;
}

// The modules of this process: their count, and their names (lower case, sorted) in *names.
inline int modules(std::string* names) {
    using enumerate_t = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
    using name_t = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    auto enumerate = reinterpret_cast<enumerate_t>(GetProcAddress(kernel, "K32EnumProcessModules"));
    auto base_name = reinterpret_cast<name_t>(GetProcAddress(kernel, "K32GetModuleBaseNameW"));
    names->clear();
    if (!enumerate || !base_name) return -1;
    std::vector<HMODULE> list(512);
    DWORD bytes = 0;
    if (!enumerate(GetCurrentProcess(), list.data(), static_cast<DWORD>(list.size() * sizeof(HMODULE)), &bytes))
        return -1;
    list.resize(std::min<std::size_t>(bytes / sizeof(HMODULE), list.size()));
    std::vector<std::string> found;
    for (HMODULE module : list) {
        wchar_t name[MAX_PATH];
        DWORD length = base_name(GetCurrentProcess(), module, name, MAX_PATH);
        found.push_back(length ? ascii(name) : "?");
    }
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) *names += (names->empty() ? "" : " ") + name;
    return static_cast<int>(found.size());
}

// The apartment of the calling thread after its join: the join's HRESULT, and
// CoGetApartmentType's type and qualifier (taken from ole32 as already loaded).
inline std::string apartment(HRESULT joined) {
    static const char* const types[] = {"sta", "mta", "na", "mainsta"};
    static const char* const qualifiers[] = {"none", "implicit_mta", "na_on_mta", "na_on_sta",
                                             "na_on_implicit_mta", "na_on_mainsta", "application_sta"};
    using get_t = HRESULT(WINAPI*)(APTTYPE*, APTTYPEQUALIFIER*);
    HMODULE ole32 = GetModuleHandleW(L"ole32.dll");
    auto get = ole32 ? reinterpret_cast<get_t>(GetProcAddress(ole32, "CoGetApartmentType")) : nullptr;
    std::string out = "joined " + hex(static_cast<unsigned long>(joined));
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    HRESULT asked = get ? get(&type, &qualifier) : E_NOTIMPL;
    if (FAILED(asked)) return out + " apartment unknown(" + hex(static_cast<unsigned long>(asked)) + ") qualifier -";
    out += std::string(" apartment ") + (type >= 0 && type < 4 ? types[type] : "other");
    out += std::string(" qualifier ") + (qualifier >= 0 && qualifier < 7 ? qualifiers[qualifier] : "other");
    return out;
}

// The span between two times the system recorded, in ms.
inline double span_ms(FILETIME from, FILETIME to) {
    auto ticks = [](FILETIME t) { return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(to) - ticks(from)) / 1e4;
}

// The request both programs hand to ShellExecuteExW, as the download step makes it: open the file,
// shown normally, its process handle returned, the window (or none) as its owner.
inline SHELLEXECUTEINFOW request(const wchar_t* path, HWND owner) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = owner;
    info.lpVerb = L"open";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    return info;
}

// After the call: the started process's creation time in *created, the process waited for (up
// to 30 s) and its handle closed; false, with a line on standard error, when nothing started.
inline bool created_at(const SHELLEXECUTEINFOW& info, BOOL started, FILETIME* created) {
    FILETIME ended, kernel, user;
    if (!started || !info.hProcess || !GetProcessTimes(info.hProcess, created, &ended, &kernel, &user)) {
        std::fprintf(stderr, "the shell did not start %ls\n", info.lpFile);
        return false;
    }
    WaitForSingleObject(info.hProcess, 30000);
    CloseHandle(info.hProcess);
    return true;
}

// The fields of the struct handed to ShellExecuteExW, read from that very struct.
inline std::string fields(const SHELLEXECUTEINFOW& info) {
    return "fMask " + hex(info.fMask) + " nShow " + std::to_string(info.nShow) + " verb " +
           (info.lpVerb ? ascii(info.lpVerb) : std::string("null")) + " hwnd " +
           (info.hwnd ? "window" : "null") + " directory " + (info.lpDirectory ? "set" : "null") +
           " parameters " + (info.lpParameters ? "set" : "null");
}

// The line both programs write: the times, then what the call found and was handed.
inline std::string line(const char* times, const std::string& apartment, const SHELLEXECUTEINFOW& info,
                        const std::string& search, int count) {
    return std::string(times) + " " + apartment + " " + fields(info) + " " + search + " modules " +
           std::to_string(count);
}

}  // namespace shell_state
