// The shell cannot start the downloaded file. This program links a variant of the fixed values
// whose expected digest is that of a file that is no program (written by the build), so the
// download passes the size and digest checks and only the start fails. The shell reports the
// failure in an error box of its own, owned by the main window; the test plays the member and
// closes it, as it would any box, from the window thread while install runs on a second thread
// the way the guided setup runs it.
//
// A member who turns down the elevation prompt ends up in the same branch on Windows; Wine asks
// for no elevation, so that way there cannot be shown here.
#include <gtest/gtest.h>

#include "client/contract.h"
#include "install_fixture.h"
#include "ui/calls.h"
#include "ui/window.h"

namespace {

struct seen {
    HWND owner = nullptr;
    std::string text;
    int boxes = 0;
};

BOOL CALLBACK each(HWND box, LPARAM data) {
    DWORD process = 0;
    GetWindowThreadProcessId(box, &process);
    wchar_t cls[64] = {};
    GetClassNameW(box, cls, 64);
    if (process != GetCurrentProcessId() || std::wstring(cls) != L"#32770" || !IsWindowVisible(box))
        return TRUE;
    auto* s = reinterpret_cast<seen*>(data);
    s->owner = GetWindow(box, GW_OWNER);
    for (HWND part = nullptr; (part = FindWindowExW(box, part, L"Static", nullptr));) {
        wchar_t text[512] = {};
        GetWindowTextW(part, text, 512);
        s->text += us(text);
    }
    ++s->boxes;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return TRUE;
}

std::string outcome;
DWORD WINAPI worker(void*) {
    outcome = install();
    return 0;
}

}  // namespace

TEST(Install, InstallerCannotStart) {
    stage s;
    std::string file = fixtures + "\\unstartable.exe";
    ASSERT_NE(slurp(file), "<missing>");
    set("TAVRELON_CURL_SOURCE", file);

    window = CreateWindowExW(0, L"STATIC", L"Tavrelon test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             0, 0, 300, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    // The window thread keeps its messages flowing and closes each box the shell raises. The
    // limit only keeps a broken run from hanging forever.
    seen s_box;
    for (int round = 0; round < 1200; ++round) {
        if (MsgWaitForMultipleObjects(1, &thread, FALSE, 250, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        EnumWindows(each, reinterpret_cast<LPARAM>(&s_box));
    }
    ASSERT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "install did not return";
    CloseHandle(thread);

    EXPECT_EQ(outcome, "Installation wurde nicht gestartet oder abgelehnt");
    EXPECT_EQ(slurp(s.installer_record), "<missing>");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
    // The shell's box belonged to the main window (the hwnd field). (Wine's box says "Bad EXE
    // format for " and leaves the file name out, so its text is not compared.)
    EXPECT_GE(s_box.boxes, 1);
    EXPECT_EQ(s_box.owner, window);
    EXPECT_FALSE(s_box.text.empty());
    DestroyWindow(window);
    window = nullptr;
}
