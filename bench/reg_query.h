// The registry step's query as the bench makes it: the system's reg.exe with the query the
// discovery makes (the link handler's key, client/contract.h), shared by the plain program of the
// whole run and by the floor of the registry step, which the find bench and the whole-run bench
// take: one spawn, its output to the null device, waited for.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

#include "client/contract.h"
#include "timing.h"

// The program and the whole command line of one query.
struct reg_command {
    std::wstring program;
    std::wstring line;
};

inline reg_command handler_query() {
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring program = std::wstring(system) + L"\\reg.exe";
    std::wstring key(handler_key, handler_key + std::strlen(handler_key));
    return {program, L"\"" + program + L"\" query " + key + L" /ve"};
}

// The null device, opened inheritable for a child's standard handles.
inline HANDLE null_device() {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       OPEN_EXISTING, 0, nullptr);
}

// The floor: the milliseconds one query took, or -1 when reg.exe could not be started.
inline double reg_query(DWORD creation_flags) {
    reg_command reg = handler_query();
    HANDLE null = null_device();
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = null;
    PROCESS_INFORMATION pi = {};
    double begin = now_ms();
    if (!CreateProcessW(reg.program.c_str(), reg.line.data(), nullptr, nullptr, TRUE, creation_flags,
                        nullptr, nullptr, &si, &pi)) {
        CloseHandle(null);
        return -1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    double elapsed = now_ms() - begin;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(null);
    return elapsed;
}
