// Time from process start to a visible, painted window that answers, for several programs started
// in turns (A, B, A, B, ...) so that both see the same machine. One start: CreateProcessW, then
// poll for a visible top-level window of that process, then WaitForInputIdle (the window thread
// has handled everything queued, the first WM_PAINT included, and waits for input), then one
// WM_NULL round trip. The window is then closed with WM_CLOSE and the process waited for.
// Usage: start.exe RUNS PROGRAM...   Prints one line per program: median, min and max in ms.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "timing.h"

namespace {

struct search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK visit(HWND handle, LPARAM data) {
    auto* s = reinterpret_cast<search*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(handle, &owner);
    if (owner == s->process && IsWindowVisible(handle) && !GetWindow(handle, GW_OWNER)) {
        s->found = handle;
        return FALSE;
    }
    return TRUE;
}

// One start; a negative answer when the window did not appear within 60 s.
double once(const std::wstring& program) {
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    double begin = now_ms();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return -1;
    search s = {pi.dwProcessId, nullptr};
    while (!s.found && now_ms() - begin < 60000) {
        EnumWindows(visit, reinterpret_cast<LPARAM>(&s));
        if (!s.found) Sleep(1);
    }
    double elapsed = -1;
    if (s.found) {
        WaitForInputIdle(pi.hProcess, 60000);
        DWORD_PTR ignored = 0;
        if (SendMessageTimeoutW(s.found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 60000, &ignored))
            elapsed = now_ms() - begin;
        PostMessageW(s.found, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return elapsed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: start.exe RUNS PROGRAM...\n");
        return 2;
    }
    int runs = std::max(1, _wtoi(argv[1]));
    std::vector<std::wstring> programs(argv + 2, argv + argc);
    std::vector<std::vector<double>> times(programs.size());
    for (const std::wstring& program : programs) once(program);  // warm the file cache, not counted
    for (int run = 0; run < runs; ++run)
        for (std::size_t k = 0; k < programs.size(); ++k) {
            double t = once(programs[k]);
            if (t < 0) {
                std::fprintf(stderr, "no window from %ls\n", programs[k].c_str());
                return 1;
            }
            times[k].push_back(t);
        }
    for (std::size_t k = 0; k < programs.size(); ++k) {
        std::vector<double>& t = times[k];
        std::sort(t.begin(), t.end());
        std::printf("%ls median %.1f min %.1f max %.1f runs %zu\n", programs[k].c_str(), median(t),
                    t.front(), t.back(), t.size());
    }
    return 0;
}
