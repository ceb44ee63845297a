// What another program can do to a file that the assistant holds between its check and its
// start: read it, open it for writing to overwrite it in place, delete it. Wine refuses to replace
// any open file whatever its sharing, so only these three tell a hold that shares writing or
// deleting from one that shares reading alone. And the other way round, another program's hold
// on a file that the assistant is about to check or start.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

struct tampering {
    std::string head;  // the first two bytes another program read
    bool written = false, deleted = false;
    DWORD write_refusal = 0, delete_refusal = 0;
};

// Reads the file's first two bytes, then tries to overwrite it in place with replacement and to
// delete it, each as another program would, asking for every kind of sharing.
inline tampering tamper(const std::wstring& path, const std::string& replacement) {
    tampering t;
    const DWORD everything = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, everything, nullptr, OPEN_EXISTING, 0, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
        char bytes[2] = {};
        DWORD got = 0;
        if (ReadFile(reader, bytes, 2, &got, nullptr)) t.head.assign(bytes, got);
        CloseHandle(reader);
    }
    HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, everything, nullptr, OPEN_EXISTING, 0, nullptr);
    if (writer != INVALID_HANDLE_VALUE) {
        DWORD put = 0;
        t.written = WriteFile(writer, replacement.data(), static_cast<DWORD>(replacement.size()), &put,
                              nullptr) &&
                    SetEndOfFile(writer);
        CloseHandle(writer);
    } else {
        t.write_refusal = GetLastError();
    }
    t.deleted = DeleteFileW(path.c_str());
    if (!t.deleted) t.delete_refusal = GetLastError();
    return t;
}

// What a hold must leave of tamper's tries on a program file (what names it in the messages):
// it was read (it begins with "MZ"), and neither overwritten nor deleted, both refused as a
// sharing violation.
inline void expect_held(const tampering& seen, const std::string& what) {
    EXPECT_EQ(seen.head, "MZ") << "another program could not read the held " << what;
    EXPECT_FALSE(seen.written) << "the held " << what << " was overwritten in place";
    EXPECT_EQ(seen.write_refusal, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(seen.deleted) << "the held " << what << " was deleted";
    EXPECT_EQ(seen.delete_refusal, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// A hold on a file such as a real-time virus scanner is reported to take on a new program file:
// opened with the given access and sharing, and kept by a thread of its own until span
// milliseconds have passed or let_go is called, whichever comes first. By "CreateFileW function
// (fileapi.h)" an open that conflicts with a hold fails until the hold is closed, whichever
// process holds it, so a hold of the test process shuts out the code under test as another
// program's would.
struct occupant {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread keeper;

    occupant(const std::wstring& path, DWORD access, DWORD share, DWORD span) {
        handle = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return;
        keeper = std::thread([this, span] {
            WaitForSingleObject(over, span);
            CloseHandle(handle);
        });
    }
    bool held() const { return handle != INVALID_HANDLE_VALUE; }
    void let_go() {
        SetEvent(over);
        if (keeper.joinable()) keeper.join();
    }
    ~occupant() {
        let_go();
        CloseHandle(over);
    }
};
