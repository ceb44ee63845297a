// The assistant's entry as a member's Windows runs it: the product's own main
// (src/setup_windows.cpp, built into this program as the_entry, see cmake/windows.cmake) opens its
// window, the window is closed as a member closes it, and what main does once the window has gone
// is seen through the wrapped lookup of system functions by name (-Wl,--wrap): the removal of the
// folders that earlier runs left in the temporary folder (TMP and TEMP, a folder of this test).
// NtQueryDirectoryFile can be made to wait as on a share whose server has gone, and
// NtQueryVolumeInformationFile can say that the folder lies on another computer.
#include <gtest/gtest.h>

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "install_fixture.h"
#include "remote_volume.h"
#include "ui/calls.h"
#include "ui/layout.h"

int the_entry();

namespace {

// With answer_remote, every volume is on another computer (FILE_REMOTE_DEVICE, "FILE_FS_DEVICE_
// INFORMATION structure (ntddk.h)"). With wait_listing, the first start of a listing waits until
// released is set (at most 10 s, so that a main that waits for it still ends); waiting is the
// thread that waits there. listings counts the starts of a listing.
bool answer_remote = false;
bool wait_listing = false;
HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
HANDLE waiting = nullptr;
std::atomic<int> listings{0};

}  // namespace

word real_need(const char* library, const char* function) asm("__real__Z4needPKcS0_");
word wrapped_need(const char* library, const char* function) asm("__wrap__Z4needPKcS0_");

namespace {

word listing_as_told(word handle, word event, word routine, word context, word status, word buffer,
                     word length, word kind, word single, word mask, word restart, word rest) {
    if ((restart & 0xff) && listings++ == 0 && wait_listing) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &waiting,
                        SYNCHRONIZE, FALSE, 0);
        WaitForSingleObject(released, 10000);
    }
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtQueryDirectoryFile"));
    return real(handle, event, routine, context, status, buffer, length, kind, single, mask, restart, rest);
}

word volume_as_told(word handle, word status, word buffer, word length, word kind, word a, word b,
                    word c, word d, word e, word f, word g) {
    if (answer_remote && told_remote(status, buffer, length, kind)) return 0;
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtQueryVolumeInformationFile"));
    return real(handle, status, buffer, length, kind, a, b, c, d, e, f, g);
}

}  // namespace

word wrapped_need(const char* library, const char* function) {
    std::string name = function;
    if (name == "NtQueryDirectoryFile") return reinterpret_cast<word>(listing_as_told);
    if (name == "NtQueryVolumeInformationFile") return reinterpret_cast<word>(volume_as_told);
    return real_need(library, function);
}

namespace {

// The assistant's main window of this process once it is shown; null until then.
HWND own_window() {
    std::wstring name = ws(window_class);
    for (HWND found = nullptr; (found = FindWindowExW(nullptr, found, name.c_str(), nullptr));) {
        DWORD pid = 0;
        GetWindowThreadProcessId(found, &pid);
        if (pid == GetCurrentProcessId() && IsWindowVisible(found)) return found;
    }
    return nullptr;
}

// One run of main with TMP and TEMP at temp: its window is closed as soon as it shows. closed is
// the tick count at which the close was asked, returned the one at which main returned.
struct run {
    bool shown = false;
    int code = -1;
    ULONGLONG closed = 0, returned = 0;
};

run entry(const std::string& temp) {
    set("TMP", temp);
    set("TEMP", temp);
    run r;
    DWORD self = GetCurrentThreadId();
    std::thread closer([&] {
        HWND shown = nullptr;
        for (int i = 0; i < 6000 && !(shown = own_window()); ++i) Sleep(10);
        r.shown = shown != nullptr;
        r.closed = GetTickCount64();
        // A window that never showed: main's message loop is ended all the same.
        if (shown) PostMessageW(shown, WM_CLOSE, 0, 0);
        else PostThreadMessageW(self, WM_QUIT, 0, 0);
    });
    r.code = the_entry();
    r.returned = GetTickCount64();
    closer.join();
    return r;
}

std::string temp_folder() {
    std::string temp = std::string(TAVRELON_BUILD) + "\\entry-tests\\tmp";
    clear(temp);
    folders(temp);
    return temp;
}

}  // namespace

// The member closes the window while the temporary folder lies on a share whose server has gone:
// the removal of earlier runs' folders waits there (here its listing, held until the test lets it
// go). main waits for it 2 s and no longer, so the ended assistant is gone within 2 s of its
// window, and no further listing of the temporary folder is begun after them: the leftover stays.
TEST(Entry, EndsWithinTwoSecondsOfItsWindowWhileTheRemovalWaits) {
    std::string temp = temp_folder();
    std::string leftover = temp + "\\" + prefix + "12";
    folders(leftover);
    {
        std::ofstream out(ws(leftover + "\\" + installer_file).c_str(), std::ios::binary);
        out << "p";
    }
    ResetEvent(released);
    listings = 0;
    wait_listing = true;
    run r = entry(temp);
    SetEvent(released);
    ASSERT_TRUE(r.shown) << "the window never showed";
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(listings, 1) << "the removal did not list the temporary folder, or went on";
    ASSERT_TRUE(waiting) << "no listing waited";
    EXPECT_EQ(WaitForSingleObject(waiting, 10000), WAIT_OBJECT_0) << "the removal did not end";
    wait_listing = false;
    ULONGLONG took = r.returned - r.closed;
    std::printf("main returned %llu ms after the close was asked\n", took);
    EXPECT_GE(took, 1900u) << "main waited less than its 2 s";
    // The upper mark leaves a slow machine room for closing the window and ending the loop, and
    // still tells a 2 s wait from none at all and from one of the removal's own 5 s or more.
    EXPECT_LT(took, 4500u) << "main waited for the removal past its 2 s";
    EXPECT_EQ(listings, 1) << "a listing was begun after the 2 s";
    EXPECT_EQ(listing(leftover), std::vector<std::string>{installer_file});
    clear(temp);
}

// Once the window has closed, main removes the folders that earlier runs left in the temporary
// folder and nothing else there; a temporary folder on another computer's share it does not even
// list.
TEST(Entry, RemovesLeftoversOnceItsWindowClosedButNotOnAShare) {
    struct {
        const char* name;
        bool remote;
        std::vector<std::string> left;  // what stays of the temporary folder, sorted
    } rows[] = {
        {"on this computer", false, {"notes"}},
        {"on a share", true, {prefix + "34", "notes"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string temp = temp_folder();
        folders(temp + "\\" + prefix + "34");
        folders(temp + "\\notes");
        listings = 0;
        answer_remote = row.remote;
        run r = entry(temp);
        answer_remote = false;
        ASSERT_TRUE(r.shown) << "the window never showed";
        EXPECT_EQ(r.code, 0);
        std::vector<std::string> left = listing(temp);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, row.left);
        if (row.remote) EXPECT_EQ(listings, 0) << "the share was listed";
        clear(temp);
    }
}
