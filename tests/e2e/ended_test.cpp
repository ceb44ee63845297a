// The assistant closed, or ended from outside as the Task Manager ends it (TerminateProcess):
// what it ran for itself and waited on ends with it, whatever belongs to the member runs on. The
// download tool, ended during its download, never gets past its wait; the client, started by the
// guided setup or by the manual selection, and the installer, started through the shell, each
// finish after the assistant is gone. The stand-ins write their "after" file only once their wait
// or hold is over, so a program ended with the assistant never writes it, however slow the
// machine. The assistant is steered through the link handler, the folder variables and TMP/TEMP,
// all pointing into a fixture folder of the test, and the stand-in download tool, put where the
// assistant looks for the system's.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

#include "../children.h"

namespace {

const std::wstring installer = installer_file();

// The child of that name once it runs, opened for waiting on it; null when none came within a
// minute.
HANDLE running_child(const session& s, const std::wstring& name) {
    DWORD pid = 0;
    for (int i = 0; i < 1200 && !(pid = child(s.process.dwProcessId, name.c_str())); ++i) Sleep(50);
    return pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
}

// Ends the assistant as the Task Manager does and waits until it is gone.
bool end_by_force(session& s) {
    TerminateProcess(s.process.hProcess, 1);
    return ended(s, 30000);
}

// A name of the download's temporary folder: the prefix and decimal digits only.
bool download_folder_name(const std::wstring& name) {
    const std::wstring prefix = scratch_name();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

class Ended : public testing::Test {
protected:
    folder_fixture fx{L"ended " + test_name()};
    std::wstring hold_name = L"tavrelon-ended-" + std::to_wstring(GetCurrentProcessId());
    // Keeps the stand-in client and installer running until the test sets it.
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, hold_name.c_str());

    void SetUp() override {
        remove_handler();
        make_folder(fx.path(L"tmp"));
        ASSERT_TRUE(CopyFileW(stand_in(L"curl.exe").c_str(), system_tool().c_str(), FALSE));
    }
    void TearDown() override {
        SetEvent(hold);
        // The tool's file can only go once no tool runs from it any more.
        for (int i = 0; i < 600 && !DeleteFileW(system_tool().c_str()) &&
                        GetFileAttributesW(system_tool().c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
            Sleep(50);
        remove_handler();
        CloseHandle(hold);
    }

    // Empty install folders, the client's record, the temporary folder of the fixture, the hold
    // of the stand-ins, and the stand-in download tool handing over the stand-in installer.
    environment env(const environment& more = {}) const {
        environment all = fx.machine(L"tmp", {{L"TAVRELON_CLIENT_HOLD", hold_name},
                                              {L"TAVRELON_INSTALLER_HOLD", hold_name},
                                              {L"TAVRELON_CURL_SOURCE", stand_in(L"installer.exe")}});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Accepts the download offer as Alex / Berlin; true once the offer was there and taken.
    static bool accept_download(const session& s) {
        message_box offer = past_question(s, L"Alex", L"Berlin");
        EXPECT_EQ(offer.text, not_found);
        return offer && answer(offer, IDYES);
    }

    // One run of the test variant, ended by force while the stand-in download tool waits in its
    // download: the tool ends with the assistant and never gets past its wait. The temporary
    // folder it was downloading into is left, empty; its full path.
    std::wstring ended_during_download() {
        std::wstring after = fx.path(L"tool after.txt");
        DeleteFileW(after.c_str());
        session s;
        if (!open(s, env({{L"TAVRELON_CURL_SLEEP", L"20000"},
                          {L"TAVRELON_CURL_RECORD", fx.path(L"tool.txt")},
                          {L"TAVRELON_CURL_AFTER", after}}),
                  build_path(L"tavrelon-ts3-test.exe")))
            return L"";
        EXPECT_TRUE(accept_download(s));
        HANDLE tool = running_child(s, L"curl.exe");
        EXPECT_TRUE(tool) << "the download tool did not start";
        EXPECT_FALSE(wait_lines(fx.path(L"tool.txt"), 1).empty()) << "the tool did not begin";
        EXPECT_EQ(read(GetWindow(GetWindow(s.window, GW_CHILD), GW_HWNDLAST)), downloading);

        ULONGLONG before = GetTickCount64();
        EXPECT_TRUE(end_by_force(s));
        // Unbound, the tool would run to the end of its wait and write its after file first.
        if (tool) {
            EXPECT_EQ(WaitForSingleObject(tool, 60000), WAIT_OBJECT_0);
            std::printf("the download tool ended %llu ms after the assistant was ended\n",
                        GetTickCount64() - before);
            CloseHandle(tool);
        }
        EXPECT_TRUE(lines_of(after).empty()) << "the download tool ran on after the assistant ended";

        std::vector<std::wstring> left = names_in(fx.path(L"tmp"));
        EXPECT_EQ(left.size(), 1u);
        if (left.size() != 1 || !download_folder_name(left[0])) {
            ADD_FAILURE() << "no download folder left: " << (left.empty() ? "" : utf8(left[0]));
            return L"";
        }
        std::wstring folder = fx.path(L"tmp\\" + left[0]);
        EXPECT_NE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
        EXPECT_EQ(entries(folder), 0) << "the download tool wrote its file";
        return folder;
    }
};

}  // namespace

// The member ends the assistant from the Task Manager during a slow download, and later starts it
// again: the next download removes the folder the ended run left, and leaves alone what is not
// such a folder (one that another program holds, other names, a file of that name, the target of
// a link of that name with every file in it). The member sees that run as any other.
TEST_F(Ended, DownloadToolEndsWithTheAssistantAndTheNextDownloadRemovesItsFolder) {
    std::wstring ended_folder = ended_during_download();
    ASSERT_FALSE(ended_folder.empty());

    leftovers others(fx.path(L"tmp"), fx.path(L"linked"));
    SetEvent(hold);  // the second run's installer and client run through
    session s;
    ASSERT_TRUE(open(s, env(installs_client(fx.path(L"roaming\\TeamSpeak 3 Client"))),
                     build_path(L"tavrelon-ts3-test.exe")));
    ASSERT_TRUE(accept_download(s));
    message_box done = wait_box(s, 120000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done.text, started);
    EXPECT_TRUE(answer(done, IDOK));
    EXPECT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u) << "the installed client did not start";
    EXPECT_EQ(GetFileAttributesW(ended_folder.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the ended run's folder is left";
    others.expect_kept();
    EXPECT_EQ(shut(s), 0u);
}

// The member ends the assistant from the Task Manager during a download, and later starts it
// again on a computer where it finds the client, or only opens and closes it: that run downloads
// nothing, and the folder the ended run left goes once its window has closed, not before: while
// the window is open it is still there. What is not such a folder stays (one that another
// program holds, other names, a file of that name, the target of a link of that name).
TEST_F(Ended, FolderOfAnEndedRunGoesWhenTheNextRunCloses) {
    const std::wstring client = fx.path(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe");
    struct {
        const char* name;
        bool setup;  // the guided setup finds and starts the client
    } rows[] = {{"the client found and started", true}, {"closed without a setup", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        remove_tree(fx.path(L"tmp"));
        make_folder(fx.path(L"tmp"));
        DeleteFileW(client.c_str());  // the ended run finds none and downloads
        std::wstring ended_folder = ended_during_download();
        ASSERT_FALSE(ended_folder.empty());
        fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));

        leftovers others(fx.path(L"tmp"), fx.path(L"linked"));
        SetEvent(hold);  // the client runs through
        DeleteFileW(fx.path(L"record.txt").c_str());
        session s;
        ASSERT_TRUE(open(s, env(), build_path(L"tavrelon-ts3-test.exe")));
        if (row.setup) {
            message_box done = past_question(s, L"Alex", L"Berlin");
            ASSERT_TRUE(done);
            EXPECT_EQ(done.text, started);
            EXPECT_TRUE(answer(done, IDOK));
            EXPECT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u) << "the client did not start";
        }
        EXPECT_TRUE(answers(s));
        EXPECT_NE(GetFileAttributesW(ended_folder.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the ended run's folder went while the window was open";
        EXPECT_EQ(shut(s), 0u);
        EXPECT_EQ(GetFileAttributesW(ended_folder.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the ended run's folder is left after the run";
        others.expect_kept();
    }
}

// The client goes on after the assistant has gone, however the assistant went, whether the
// guided setup or the manual selection started it.
TEST_F(Ended, ClientRunsOnAfterTheAssistant) {
    std::wstring client = fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    struct {
        bool guided, forced;
    } rows[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.guided ? "guided setup" : "manual selection") +
                     (row.forced ? ", assistant ended" : ", assistant closed"));
        ResetEvent(hold);
        std::wstring after = fx.path(L"client after.txt");
        DeleteFileW(after.c_str());
        DeleteFileW(fx.path(L"record.txt").c_str());
        session s;
        ASSERT_TRUE(open(s, env({{L"TAVRELON_CLIENT_AFTER", after}})));
        message_box done;
        if (row.guided) {
            done = past_question(s, L"Alex", L"Berlin");
            EXPECT_EQ(done.text, started);
        } else {
            done = picked(s, L"Alex", L"Berlin", client);
            EXPECT_EQ(done.text, confirm_bookmark);
        }
        ASSERT_TRUE(done);
        ASSERT_TRUE(answer(done, IDOK));
        ASSERT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u) << "the client did not start";
        HANDLE running = running_child(s, L"ts3client_win64.exe");
        ASSERT_TRUE(running);

        if (row.forced) EXPECT_TRUE(end_by_force(s));
        else EXPECT_EQ(shut(s), 0u);
        SetEvent(hold);
        EXPECT_EQ(wait_lines(after, 1), (std::vector<std::string>{"finished"}))
            << "the client ended with the assistant";
        EXPECT_EQ(WaitForSingleObject(running, 60000), WAIT_OBJECT_0);
        CloseHandle(running);
    }
}

// The member ends the assistant while the installer runs: the installer, started through the
// shell, finishes on its own.
TEST_F(Ended, InstallerRunsOnAfterTheAssistantIsEnded) {
    std::wstring after = fx.path(L"installer after.txt");
    session s;
    ASSERT_TRUE(open(s, env({{L"TAVRELON_INSTALLER_RECORD", fx.path(L"installer.txt")},
                             {L"TAVRELON_INSTALLER_AFTER", after}}),
                     build_path(L"tavrelon-ts3-test.exe")));
    ASSERT_TRUE(accept_download(s));
    ASSERT_EQ(wait_lines(fx.path(L"installer.txt"), 2).size(), 2u) << "the installer did not start";
    HANDLE running = running_child(s, installer);
    ASSERT_TRUE(running);

    EXPECT_TRUE(end_by_force(s));
    SetEvent(hold);
    EXPECT_EQ(wait_lines(after, 1), (std::vector<std::string>{"finished"}))
        << "the installer ended with the assistant";
    EXPECT_EQ(WaitForSingleObject(running, 60000), WAIT_OBJECT_0);
    CloseHandle(running);
}
