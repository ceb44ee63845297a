// The running processes that one process started, found by the file they were started from: the
// Windows tests look for their own children, the end-to-end driver for the assistant's.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <tlhelp32.h>
#include <wchar.h>

#include <initializer_list>
#include <vector>

// The ids of the running children of parent started from a file of one of these names (any
// letter case), in the order the system lists them.
inline std::vector<DWORD> children(DWORD parent, std::initializer_list<const wchar_t*> names) {
    std::vector<DWORD> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        for (const wchar_t* name : names)
            if (_wcsicmp(entry.szExeFile, name) == 0) out.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return out;
}

// The first of them for one name; 0 while there is none.
inline DWORD child(DWORD parent, const wchar_t* name) {
    std::vector<DWORD> found = children(parent, {name});
    return found.empty() ? 0 : found[0];
}
