// Measures the assistant's own pieces from inside one Windows process under Wine:
//   core.exe hash FILE   the streamed SHA-256 of the download check (sha256 of client/download)
//                        over FILE: time, digest, bytes, and the process's working set before and
//                        its peak after
//   core.exe shell FILE [STATE]  the start through the shell that follows the download check
//                        (COM joined as a single-threaded apartment, ShellExecuteExW reached by
//                        name, as the download step does it), the first in this process, in one of
//                        the states of `state` below: cold (the default), search, window, product.
//                        One line: the time from its first call until the started program's
//                        process exists (ms), split into finding ole32 and shell32 by name, their
//                        loading included (load_ms; a program that links them pays that while it
//                        starts), joining COM (join_ms) and ShellExecuteExW until the process
//                        exists (call_ms), then what the call found and was handed, as
//                        plain_steps.exe shell writes it (bench/shell_state.h); a second line names
//                        the modules loaded when the clock started
//   core.exe check FILE  the version check of a client (major3) twice, as the guided setup
//                        makes it when the client is found and before it starts it: the first
//                        in this process (version.dll loaded by name) and the second, in ms
//   core.exe find RUNS   find() with a link-handler hit, find() with a miss that tries every
//                        folder, and one bare `reg.exe query` of the handler key, RUNS times each
//                        in turns; medians. Works in the prefix's registry and in a work folder
//                        given by the environment variable BENCH_WORK (a Windows path).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "client/contract.h"
#include "client/download.h"
#include "ui/calls.h"
#include "ui/layout.h"
#include "ui/taskbar.h"
#include "ui/window.h"
#include "reg_query.h"
#include "timing.h"
#include "shell_state.h"

#include <objbase.h>
#include <shellapi.h>

namespace {

int hash(const wchar_t* path) {
    PROCESS_MEMORY_COUNTERS before = {}, after = {};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    // Opened the way the download check opens the installer.
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %ls\n", path);
        return 1;
    }
    std::uint64_t count = 0;
    std::string digest;
    double begin = now_ms();
    std::string error = sha256(file, utf8(path), installer_limit, &count, &digest);
    double elapsed = now_ms() - begin;
    CloseHandle(file);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    if (!error.empty() || digest.empty()) {
        std::fprintf(stderr, "hashing failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("ms %.1f digest %s bytes %llu ws_before_kib %llu peak_ws_kib %llu\n", elapsed,
                digest.c_str(), static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(before.WorkingSetSize / 1024),
                static_cast<unsigned long long>(after.PeakWorkingSetSize / 1024));
    return 0;
}

using shell_state::span_ms;

// The states a start through the shell is measured in, each adding to the one before:
//   cold     a fresh console process that has done nothing else, the call on its only thread
//   search   the library search restricted to the system directory first, as the assistant's
//            entry does
//   window   also a window of the assistant's size, made and served through user32 by name on
//            the main thread, and the start on a second thread with that window as its owner,
//            as the guided setup's task thread starts the installer
//   product  also the taskbar progress of the download (the assistant's own, ui/taskbar) on its
//            own thread, told what the download step tells it: it has joined COM in its own
//            apartment and loaded ole32 and shell32 before the clock starts, and still runs
enum class state { cold, search, window, product };
const wchar_t* const state_names[] = {L"cold", L"search", L"window", L"product"};

struct shell_run {
    const wchar_t* path;
    state how;
    DWORD restricted;  // what SetDefaultDllDirectories was given, 0 when it was not called
    std::string line, names;
    int status = 1;
};

// One start through the shell as the download step makes it (COM joined as a single-threaded
// apartment, ShellExecuteExW reached by name), measured against the started process's creation
// time as the system records it, with what the call found and was handed (bench/shell_state.h).
void measure(shell_run* run) {
    std::string search = shell_state::search(run->restricted);
    int count = shell_state::modules(&run->names);
    FILETIME begin, loaded, joined_at, calling, created;
    GetSystemTimePreciseAsFileTime(&begin);
    // The look-ups the first call of each function makes anyway, taken first to time them apart.
    address("ole32.dll", "CoInitializeEx");
    address("ole32.dll", "CoUninitialize");
    address("shell32.dll", "ShellExecuteExW");
    GetSystemTimePreciseAsFileTime(&loaded);
    SHELLEXECUTEINFOW info = shell_state::request(run->path, run->how >= state::window ? window : nullptr);
    word joined = call("ole32.dll", "CoInitializeEx", nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    GetSystemTimePreciseAsFileTime(&joined_at);
    // Read between the clocks: not counted.
    std::string apartment = shell_state::apartment(static_cast<HRESULT>(joined));
    GetSystemTimePreciseAsFileTime(&calling);
    BOOL started = static_cast<BOOL>(call("shell32.dll", "ShellExecuteExW", &info));
    if (succeeded(joined)) call("ole32.dll", "CoUninitialize");
    if (!shell_state::created_at(info, started, &created)) return;
    char times[160];
    std::snprintf(times, sizeof times, "ms %.1f load_ms %.1f join_ms %.1f call_ms %.1f state %ls",
                  span_ms(begin, joined_at) + span_ms(calling, created), span_ms(begin, loaded),
                  span_ms(loaded, joined_at), span_ms(calling, created), state_names[static_cast<int>(run->how)]);
    run->line = shell_state::line(times, apartment, info, search, count);
    run->status = 0;
}

// The guided setup's task thread for the states with a window: in the product state it first
// tells the taskbar progress what the download step tells it, then starts through the shell.
DWORD WINAPI task(void* argument) {
    auto* run = static_cast<shell_run*>(argument);
    try {
        if (run->how == state::product) {
            WIN32_FILE_ATTRIBUTE_DATA data = {};
            GetFileAttributesExW(run->path, GetFileExInfoStandard, &data);
            follow(utf8(run->path), (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
            settle();
            show(bar::indeterminate);  // the check of size and digest
            show(bar::none);
        }
        measure(run);
        if (run->how == state::product) finish();
    } catch (...) {
    }
    return 0;
}

// The window does nothing of its own: every message goes to the system's default handling.
LRESULT CALLBACK default_proc(HWND handle, UINT message, WPARAM w, LPARAM l) {
    return static_cast<LRESULT>(call("user32.dll", "DefWindowProcW", handle, message, w, l));
}

int shell(const wchar_t* path, state how) {
    shell_run run{path, how, 0, {}, {}};
    if (how >= state::search) {
        // As the assistant's entry restricts it, before anything else.
        if (word restrict = address("kernel32.dll", "SetDefaultDllDirectories"))
            if (reinterpret_cast<BOOL(WINAPI*)(DWORD)>(restrict)(LOAD_LIBRARY_SEARCH_SYSTEM32))
                run.restricted = LOAD_LIBRARY_SEARCH_SYSTEM32;
    }
    if (how < state::window) {
        measure(&run);
    } else {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = default_proc;
        wc.hInstance = instance;
        wc.hCursor = reinterpret_cast<HCURSOR>(call("user32.dll", "LoadCursorW", nullptr, 0x7F00));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"TavrelonBenchShell";
        call("user32.dll", "RegisterClassExW", &wc);
        window = reinterpret_cast<HWND>(call("user32.dll", "CreateWindowExW", 0, wc.lpszClassName,
                                             p(window_caption),
                                             WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                             CW_USEDEFAULT, window_width, window_height, nullptr, nullptr,
                                             instance, nullptr));
        if (!window) {
            std::fprintf(stderr, "no window\n");
            return 1;
        }
        call("user32.dll", "ShowWindow", window, SW_SHOW);
        call("user32.dll", "UpdateWindow", window);
        HANDLE worker = CreateThread(nullptr, 0, task, &run, 0, nullptr);
        if (!worker) {
            std::fprintf(stderr, "no task thread\n");
            return 1;
        }
        // The window thread serves its messages until the task has ended, as the assistant's does.
        while (call("user32.dll", "MsgWaitForMultipleObjects", 1, &worker, FALSE, INFINITE, QS_ALLINPUT) !=
               WAIT_OBJECT_0) {
            MSG msg;
            while (static_cast<BOOL>(call("user32.dll", "PeekMessageW", &msg, nullptr, 0, 0, PM_REMOVE))) {
                call("user32.dll", "TranslateMessage", &msg);
                call("user32.dll", "DispatchMessageW", &msg);
            }
        }
        CloseHandle(worker);
        call("user32.dll", "DestroyWindow", window);
    }
    if (run.status) return run.status;
    std::printf("%s\nmodules %s\n", run.line.c_str(), run.names.c_str());
    return 0;
}

int check(const wchar_t* path) {
    std::string client = utf8(path);
    double begin = now_ms();
    bool first = major3(client);
    double middle = now_ms();
    bool second = major3(client);
    double end = now_ms();
    if (!first || !second) {
        std::fprintf(stderr, "%ls is not taken for a TeamSpeak 3 client\n", path);
        return 1;
    }
    std::printf("first_ms %.2f second_ms %.2f\n", middle - begin, end - middle);
    return 0;
}

bool set_handler(const std::wstring& command) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"ts3server\\shell\\open\\command", 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

void remove_handler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ts3server"); }


int find_bench(int runs) {
    wchar_t work[MAX_PATH];
    if (!GetEnvironmentVariableW(L"BENCH_WORK", work, MAX_PATH) ||
        !GetEnvironmentVariableW(L"BENCH_CLIENT", nullptr, 0)) {
        std::fprintf(stderr, "BENCH_WORK and BENCH_CLIENT must be set\n");
        return 2;
    }
    wchar_t stand_in[MAX_PATH];
    GetEnvironmentVariableW(L"BENCH_CLIENT", stand_in, MAX_PATH);
    // Every folder the discovery tries exists, holds the install folder, and no client.
    std::wstring root = std::wstring(work);
    for (std::size_t cut = root.find(L'\\', 3); cut != std::wstring::npos; cut = root.find(L'\\', cut + 1))
        CreateDirectoryW(root.substr(0, cut).c_str(), nullptr);
    CreateDirectoryW(root.c_str(), nullptr);
    for (const wchar_t* name : search_variables) {
        std::wstring base = root + L"\\" + name;
        CreateDirectoryW(base.c_str(), nullptr);
        for (const char* folder : search_folders) {
            // Each folder of the path, down to the install folder.
            std::wstring path = base + L"\\" + std::wstring(folder, folder + std::strlen(folder));
            for (std::size_t cut = path.find(L'\\', base.size() + 1); cut != std::wstring::npos;
                 cut = path.find(L'\\', cut + 1))
                CreateDirectoryW(path.substr(0, cut).c_str(), nullptr);
            CreateDirectoryW(path.c_str(), nullptr);
        }
        SetEnvironmentVariableW(name, base.c_str());
    }
    // The hit: a major-3 stand-in client named by the link handler.
    std::wstring client = root + L"\\client\\ts3client_win64.exe";
    CreateDirectoryW((root + L"\\client").c_str(), nullptr);
    if (!CopyFileW(stand_in, client.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot copy the stand-in client\n");
        return 1;
    }
    std::vector<double> hit, miss, reg;
    for (int run = 0; run < runs + 1; ++run) {
        set_handler(L"\"" + client + L"\" \"%1\"");
        double begin = now_ms();
        std::string found = find();
        double t_hit = now_ms() - begin;
        if (found != utf8(client.c_str())) {
            std::fprintf(stderr, "find() missed the registered client: '%s'\n", found.c_str());
            return 1;
        }
        double t_reg = reg_query(0);
        remove_handler();
        begin = now_ms();
        found = find();
        double t_miss = now_ms() - begin;
        if (!found.empty()) {
            std::fprintf(stderr, "find() found '%s' where there is nothing\n", found.c_str());
            return 1;
        }
        if (run == 0) continue;  // the first round warms the caches
        hit.push_back(t_hit);
        miss.push_back(t_miss);
        reg.push_back(t_reg);
    }
    std::printf("find_hit_ms %.1f find_miss_ms %.1f reg_query_ms %.1f runs %d\n", median(hit),
                median(miss), median(reg), runs);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hash") == 0) return hash(argv[2]);
    if ((argc == 3 || argc == 4) && std::wcscmp(argv[1], L"shell") == 0) {
        for (int i = 0; i < 4; ++i)
            if (argc == 3 || std::wcscmp(argv[3], state_names[i]) == 0) return shell(argv[2], static_cast<state>(i));
    }
    if (argc == 3 && std::wcscmp(argv[1], L"check") == 0) return check(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"find") == 0) return find_bench(std::max(1, _wtoi(argv[2])));
    std::fprintf(stderr, "usage: core.exe hash FILE | core.exe shell FILE [cold|search|window|product] | core.exe check FILE | core.exe find RUNS\n");
    return 2;
}
