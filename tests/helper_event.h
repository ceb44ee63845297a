// The event that the stand-in installer's helper (TAVRELON_INSTALLER_HELPER, tests/fixtures)
// waits for: the helper keeps running from the installer's file until the test sets it, and it
// is set at the latest when the test ends, however it ends.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

struct helper_event {
    std::wstring name = L"tavrelon-helper-" + std::to_wstring(GetCurrentProcessId());
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ~helper_event() {
        SetEvent(handle);
        CloseHandle(handle);
    }
};
