// The steps after the download written the plain way, for comparison with the assistant's own
// (core.exe hash and core.exe shell), each in a fresh process started the same way:
//   plain_steps.exe hash FILE   one BCrypt SHA-256 over FILE in 1 MiB pieces: time, digest, bytes
//   plain_steps.exe shell FILE [cold|window]  COM joined as a single-threaded apartment and one
//                               ShellExecuteExW of FILE with the same mask, verb and show value:
//                               the time from the first call until the started program's process
//                               exists, written key for key as core.exe shell writes it (the COM
//                               join and the call timed apart, what the call found and was
//                               handed, the modules loaded when the clock started), in a fresh
//                               console process (cold) or as an ordinary window program (window)
// bcrypt, ole32, shell32 and user32 are linked through the import table, as an ordinary program
// links them; built with the flags of core.exe.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "plain_window.h"
#include "shell_state.h"

namespace {

double now_ms() {
    LARGE_INTEGER frequency, t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int hash(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %ls\n", path);
        return 1;
    }
    static unsigned char buffer[1 << 20];
    unsigned char value[32];
    std::uint64_t count = 0;
    double begin = now_ms();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        BCryptHashData(hash, buffer, got, 0);
        count += got;
    }
    NTSTATUS finished = BCryptFinishHash(hash, value, sizeof value, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    double elapsed = now_ms() - begin;
    CloseHandle(file);
    if (finished < 0) {
        std::fprintf(stderr, "hashing failed\n");
        return 1;
    }
    std::printf("ms %.1f digest ", elapsed);
    for (unsigned char byte : value) std::printf("%02x", byte);
    std::printf(" bytes %llu\n", static_cast<unsigned long long>(count));
    return 0;
}

using shell_state::span_ms;

// The states of the plain start, as core.exe shell names them: cold, a fresh console process that
// has done nothing else, the call on its only thread; window, an ordinary window program: the
// library search restricted to the system directory at entry, a window of the assistant's size
// served on the main thread, and the start on a second thread with that window as its owner.
struct shell_run {
    const wchar_t* path;
    bool windowed;
    DWORD restricted;  // what SetDefaultDllDirectories was given, 0 when it was not called
    HWND owner;
    std::string line, names;
    int status;
};

// COM joined as a single-threaded apartment and one ShellExecuteExW, both linked, measured and
// written as core.exe shell does (bench/shell_state.h); ole32 and shell32 were loaded before the
// clock started, so there is no load_ms.
void measure(shell_run* run) {
    std::string search = shell_state::search(run->restricted);
    int count = shell_state::modules(&run->names);
    FILETIME begin, joined_at, calling, created;
    GetSystemTimePreciseAsFileTime(&begin);
    SHELLEXECUTEINFOW info = shell_state::request(run->path, run->owner);
    HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    GetSystemTimePreciseAsFileTime(&joined_at);
    // Read between the clocks: not counted.
    std::string apartment = shell_state::apartment(joined);
    GetSystemTimePreciseAsFileTime(&calling);
    BOOL started = ShellExecuteExW(&info);
    if (SUCCEEDED(joined)) CoUninitialize();
    if (!shell_state::created_at(info, started, &created)) return;
    char times[160];
    std::snprintf(times, sizeof times, "ms %.1f load_ms - join_ms %.1f call_ms %.1f state %s",
                  span_ms(begin, joined_at) + span_ms(calling, created), span_ms(begin, joined_at),
                  span_ms(calling, created), run->windowed ? "window" : "cold");
    run->line = shell_state::line(times, apartment, info, search, count);
    run->status = 0;
}

DWORD WINAPI task(void* argument) {
    measure(static_cast<shell_run*>(argument));
    return 0;
}

int shell(const wchar_t* path, bool windowed) {
    shell_run run{path, windowed, 0, nullptr, {}, {}, 1};
    if (!windowed) {
        measure(&run);
    } else {
        if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) run.restricted = LOAD_LIBRARY_SEARCH_SYSTEM32;
        // An ordinary window of the assistant's frame and size that does nothing of its own.
        run.owner = plain_window("TavrelonBenchShell", window_caption, DefWindowProcW);
        if (!run.owner) {
            std::fprintf(stderr, "no window\n");
            return 1;
        }
        ShowWindow(run.owner, SW_SHOW);
        UpdateWindow(run.owner);
        HANDLE worker = CreateThread(nullptr, 0, task, &run, 0, nullptr);
        if (!worker) {
            std::fprintf(stderr, "no second thread\n");
            return 1;
        }
        while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        CloseHandle(worker);
        DestroyWindow(run.owner);
    }
    if (run.status) return run.status;
    std::printf("%s\nmodules %s\n", run.line.c_str(), run.names.c_str());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hash") == 0) return hash(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"shell") == 0) return shell(argv[2], false);
    if (argc == 4 && std::wcscmp(argv[1], L"shell") == 0 && std::wcscmp(argv[3], L"cold") == 0)
        return shell(argv[2], false);
    if (argc == 4 && std::wcscmp(argv[1], L"shell") == 0 && std::wcscmp(argv[3], L"window") == 0)
        return shell(argv[2], true);
    std::fprintf(stderr, "usage: plain_steps.exe hash FILE | plain_steps.exe shell FILE [cold|window]\n");
    return 2;
}
