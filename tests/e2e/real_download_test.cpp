// The download through the real download tool: the machine's own curl, reached through the bridge
// in tests/fixtures placed as curl.exe in the test prefix's system folder, fetches from the
// loopback HTTPS server (tests/https), which plays what its mode file says. The assistant driven
// here is tavrelon-ts3-local.exe: vendor host localhost, the stand-in installer's digest (and,
// for a name that does not resolve, tavrelon-ts3-unresolved.exe).
// Each case checks the box, the status line, the tool's exit status, what the tool left at its
// output path and that the temporary directory ends empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "../helper_event.h"
#include "drive.h"

namespace {

std::wstring failed(int code) {
    return L"Download fehlgeschlagen: exit status " + std::to_wstring(code) +
           L". Bitte bei Bedarf die manuelle Einrichtung verwenden.";
}

class RealDownload : public testing::Test {
protected:
    folder_fixture fx{test_name()};

    void SetUp() override {
        remove_handler();
        CreateDirectoryW(fx.path(L"temp folder").c_str(), nullptr);
        CreateDirectoryW(fx.path(L"bridge").c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(build_path(L"fixtures\\bridge\\curl.exe").c_str(), system_tool().c_str(), FALSE));
    }
    void TearDown() override {
        DeleteFileW(system_tool().c_str());
        remove_handler();
        serve("whole");
    }

    // Every folder variable points into the fixture; the temporary folder's name has a blank, as
    // under a member's user name with one, so the tool's output path must arrive as one argument.
    // The stand-in installer, if it ever runs, places a client under roaming, where the search
    // finds it.
    environment env() const {
        environment out = fx.machine(L"temp folder", installs_client(fx.path(L"roaming\\TeamSpeak 3 Client")));
        environment bridge = bridge_environment(fx.path(L"bridge"));
        out.insert(out.end(), bridge.begin(), bridge.end());
        return out;
    }

    // Runs the setup as Alex / Berlin, confirms the nickname, accepts the download offer and
    // follows the status line until the outcome box opens; that box, with the status texts seen
    // after the offer in the order seen. What the bridge saw of the real tool is printed.
    message_box download(const session& s, std::vector<std::wstring>& seen) {
        message_box offer = past_question(s, L"Alex", L"Berlin");
        EXPECT_EQ(offer.text, not_found);
        message_box outcome = follow_offer(s, offer, seen);
        report();
        return outcome;
    }

    // The download of the installer served whole through the opened window: the closing box in
    // done_box, checked to say that the client started, after the download's status texts, with
    // the real tool's exit status 0.
    void download_whole(const session& s, message_box* done_box) {
        std::vector<std::wstring> seen;
        *done_box = download(s, seen);
        ASSERT_TRUE(*done_box);
        EXPECT_EQ(done_box->text, started);
        EXPECT_EQ(done_box->title, title);
        EXPECT_EQ(seen, (std::vector<std::wstring>{downloading, opened}));
        EXPECT_EQ(exit_status(), "0");
    }

    // env() with the installer's helper, which runs until go is set and writes helper.txt when
    // it ends.
    environment with_helper(const helper_event& go) const {
        environment out = env();
        out.push_back({L"TAVRELON_INSTALLER_HELPER", go.name});
        out.push_back({L"TAVRELON_INSTALLER_HELPER_END", fx.path(L"helper.txt")});
        return out;
    }

    // Presses OK and follows the window until the button is enabled again; the status line then.
    static std::wstring close_outcome(const session& s, const message_box& box) {
        EXPECT_TRUE(answer(box, IDOK));
        for (int i = 0; i < 600 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(20);
        EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
        return read(status_of(s));
    }

    // What the bridge saw of the real tool: its exit status, what it left at --output, its errors.
    std::string exit_status() const { return first(L"bridge\\status"); }
    std::string left() const { return first(L"bridge\\left"); }
    std::string first(const std::wstring& file) const {
        std::vector<std::string> lines = lines_of(fx.path(file));
        return lines.empty() ? "" : lines[0];
    }
    void report() const {
        std::cout << "curl exit status " << exit_status() << ", left at --output: " << left() << "\n";
        for (const std::string& line : lines_of(fx.path(L"bridge\\stderr"))) std::cout << "curl: " << line << "\n";
    }
};

std::wstring local_variant() { return build_path(L"tavrelon-ts3-local.exe"); }
// The same, but its vendor host is a name that the resolver refuses without asking anyone.
std::wstring unresolved_variant() { return build_path(L"tavrelon-ts3-unresolved.exe"); }

// The size of the installer the server serves whole.
long long whole_size() {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(stand_in(L"installer.exe").c_str(), GetFileExInfoStandard, &data);
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

TEST_F(RealDownload, InstallerServedWholeRunsAndTheClientStarts) {
    ASSERT_TRUE(serve("whole")) << "the HTTPS test server did not take up its mode";
    session s;
    ASSERT_TRUE(open(s, env(), local_variant()));
    message_box done_box;
    ASSERT_NO_FATAL_FAILURE(download_whole(s, &done_box));
    EXPECT_EQ(close_outcome(s, done_box), opened);
    expect_roaming_client_started(fx, L"temp folder");
    EXPECT_EQ(shut(s), 0u);
}

// When the file was last written, in the system's 100 ns ticks; 0 when it cannot be read.
unsigned long long written(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
           data.ftLastWriteTime.dwLowDateTime;
}

// The current time in the units of file times.
unsigned long long now() {
    FILETIME time = {};
    GetSystemTimePreciseAsFileTime(&time);
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The installer ends well but leaves a helper running from its own file until the test lets it
// go, so the file and with it the temporary folder cannot go at once. The client starts and the
// closing box opens without waiting for the helper; the window answers while the folder is tried
// again in the background, and the folder is gone shortly after the helper has ended, with the
// window still open.
TEST_F(RealDownload, InstallerFileStillInUseTheFolderGoesShortlyAfter) {
    ASSERT_TRUE(serve("whole")) << "the HTTPS test server did not take up its mode";
    helper_event go;
    ASSERT_NE(go.handle, nullptr);
    session s;
    ASSERT_TRUE(open(s, with_helper(go), local_variant()));
    message_box done_box;
    ASSERT_NO_FATAL_FAILURE(download_whole(s, &done_box));
    ASSERT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u);
    // The client has started: the helper goes now. The file system stamps a write with a clock
    // that moves in steps of a few milliseconds, so the helper goes once the precise clock is
    // 20 ms past the client's record, and the two stamps tell which came first.
    for (unsigned long long record = written(fx.path(L"record.txt")); now() < record + 200000;) Sleep(1);
    SetEvent(go.handle);
    ASSERT_EQ(wait_lines(fx.path(L"helper.txt"), 1), std::vector<std::string>{"helper ended"});
    EXPECT_LT(written(fx.path(L"record.txt")), written(fx.path(L"helper.txt")))
        << "the client started only after the helper had ended";
    // Gone within a few seconds of the helper's end, while the window (its closing box still
    // open) answers throughout.
    int left = -1;
    for (int i = 0; i < 40 && (left = entries(fx.path(L"temp folder"))) != 0; ++i) {
        EXPECT_TRUE(answers(s, 1000)) << "the window did not answer";
        Sleep(100);
    }
    EXPECT_EQ(left, 0) << "the download folder is still there 4 s after the helper ended";
    EXPECT_EQ(close_outcome(s, done_box), opened);
    EXPECT_EQ(shut(s), 0u);
}

// The helper outlives the background tries (they stop 5 s after the installer has ended): the
// folder stays held until the window closes, gets one last try then, and is gone when the
// assistant has ended.
TEST_F(RealDownload, FolderInUseLongerThanTheRetryGoesWhenTheWindowCloses) {
    ASSERT_TRUE(serve("whole")) << "the HTTPS test server did not take up its mode";
    helper_event go;
    ASSERT_NE(go.handle, nullptr);
    session s;
    ASSERT_TRUE(open(s, with_helper(go), local_variant()));
    std::vector<DWORD> idle_threads = threads(s);
    message_box done_box;
    ASSERT_NO_FATAL_FAILURE(download_whole(s, &done_box));
    EXPECT_EQ(close_outcome(s, done_box), opened);
    // The background tries have stopped once the retry thread has ended, with the other threads
    // the flow started: the assistant runs no thread then that it did not run before the setup
    // began. Only then does the helper go.
    std::vector<DWORD> started_since;
    for (int i = 0; i < 1200; ++i) {
        started_since.clear();
        for (DWORD id : threads(s))
            if (std::find(idle_threads.begin(), idle_threads.end(), id) == idle_threads.end())
                started_since.push_back(id);
        if (started_since.empty()) break;
        Sleep(50);
    }
    ASSERT_EQ(started_since, std::vector<DWORD>{}) << "the background tries did not stop in a minute";
    SetEvent(go.handle);
    ASSERT_EQ(wait_lines(fx.path(L"helper.txt"), 1), std::vector<std::string>{"helper ended"});
    Sleep(1000);
    EXPECT_EQ(entries(fx.path(L"temp folder")), 1) << "the background tries did not stop in time";
    EXPECT_TRUE(answers(s, 1000));
    EXPECT_EQ(shut(s), 0u);
    EXPECT_EQ(entries(fx.path(L"temp folder")), 0) << "the last try at the window's close";
}

// Each failure is one warning, then the unfinished status; the installer never runs (it would place a
// client under roaming) and the temporary directory ends empty, also where the tool left a file.
TEST_F(RealDownload, EveryRefusalOfTheToolOrTheCheckIsOneWarning) {
    struct {
        const char* mode;
        std::wstring text;
        const char* status;  // the real tool's exit status
        bool file_left;      // whether the tool left a file at --output
        std::wstring (*variant)() = local_variant;
    } rows[] = {
        {"missing", failed(22), "22", false},
        // No redirect is followed: the short page of the 301 answer arrives as the installer.
        {"moved", L"Pr\u00fcfsumme stimmt nicht; Installation abgebrochen", "0", true},
        // The declared size is over the limit: refused before the body, nothing written.
        {"huge", failed(63), "63", false},
        // A certificate from an authority the tool does not trust.
        {"stranger", failed(60), "60", false},
        // Half the body, then the connection drops: the tool leaves the half behind.
        {"cut", failed(18), "18", true},
        // Half the body, then the connection is reset, as when the Wi-Fi drops or the PC sleeps:
        // the tool fails receiving and leaves the half behind.
        {"reset", failed(56), "56", true},
        // Nothing listens on the server's port: the connection is refused at once.
        {"closed", failed(7), "7", false},
        // The server takes the connection and never answers: the tool gives up when its
        // 30 seconds to connect (the secure connection's set-up included) have run out.
        {"silent", failed(28), "28", false},
        // The server answers the handshake without TLS: the secure connection fails. (Windows'
        // own download tool also ends here when it cannot check the certificate's revocation,
        // which the machine's curl does not do.)
        {"plain", failed(35), "35", false},
        // The vendor host's name cannot be resolved; the server is never asked.
        {"whole", failed(6), "6", false, unresolved_variant},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        SCOPED_TRACE(utf8(row.text));
        ASSERT_TRUE(serve(row.mode)) << "the HTTPS test server did not take up " << row.mode;
        session s;
        ASSERT_TRUE(open(s, env(), row.variant()));
        std::vector<std::wstring> seen;
        std::cout << row.mode << ": ";
        message_box warning = download(s, seen);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning.text, row.text);
        EXPECT_EQ(warning.title, title);
        EXPECT_TRUE(warning.ok && !warning.yes);
        EXPECT_EQ(seen, (std::vector<std::wstring>{downloading}));
        EXPECT_EQ(exit_status(), row.status);
        if (row.file_left) {
            long long size = std::atoll(left().c_str());
            EXPECT_TRUE(size > 0 && size < whole_size()) << left();
        } else {
            EXPECT_EQ(left(), "absent");
        }
        EXPECT_EQ(close_outcome(s, warning), unfinished);
        EXPECT_EQ(entries(fx.path(L"temp folder")), 0) << "the download folder is gone";
        EXPECT_EQ(entries(fx.path(L"roaming")), 0) << "the installer did not run";
        EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
        EXPECT_EQ(shut(s), 0u);
    }
}
