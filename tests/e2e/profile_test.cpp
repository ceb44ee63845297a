// A member whose user name is not ASCII. The profile lies below "Jürgen Łukasz 李": an umlaut,
// a letter outside code page 1252 and a CJK character. The per-user folders, the temporary folder
// and the client all lie inside it, and every such path must reach the download tool, the
// installer, the client and its working folder whole. Under the German locale of these tests
// (ANSI 1252, OEM 850) a path passed through a code page would arrive with "L" for "Ł" and "?"
// for "李", naming another folder or none.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drive.h"

namespace {

const std::wstring member = L"J\u00fcrgen \u0141ukasz \u674e";
// The Funkname of Jürgen from Köln.
const std::wstring funkname = L"J\u00fcrgen - K\u00f6ln";
// The same as the link carries it.
const std::string jurgen = "J%C3%BCrgen%20-%20K%C3%B6ln";

class Profile : public testing::Test {
protected:
    folder_fixture fx{L"profile " + test_name()};
    const std::wstring home = fx.path(L"Users\\" + member);
    const std::wstring local = home + L"\\AppData\\Local";
    const std::wstring roaming = home + L"\\AppData\\Roaming";
    const std::wstring temp = local + L"\\Temp";
    // Where the client's installer puts a per-user installation.
    const std::wstring installed = local + L"\\Programs\\TeamSpeak 3 Client";

    void SetUp() override {
        remove_handler();
        make_folder(temp);
        make_folder(roaming);
    }
    void TearDown() override { remove_handler(); }

    // The member's folders; the system-wide install folders are empty.
    environment env() const {
        return searched({fx.path(L"pf64"), fx.path(L"pf"), fx.path(L"pf86"), local, roaming},
                        {{L"USERPROFILE", home},
                         {L"TMP", temp},
                         {L"TEMP", temp},
                         {L"TAVRELON_CLIENT_RECORD", fx.path(L"record.txt")}});
    }

    // The two lines the started client recorded: its command line and its working folder.
    std::vector<std::string> started_client() const { return wait_lines(fx.path(L"record.txt"), 2); }

    // Answers yes to the question; the closing box says done_text and is closed; the stand-in
    // recorded the client at client started in folder; the window closes.
    void started_in(session& s, const message_box& question, const std::wstring& done_text,
                    const std::wstring& client, const std::wstring& folder) {
        ASSERT_TRUE(answer(question, IDYES));
        message_box done = wait_box(s);
        ASSERT_TRUE(done);
        EXPECT_EQ(done.text, done_text);
        EXPECT_TRUE(answer(done, IDOK));
        std::vector<std::string> record = started_client();
        ASSERT_EQ(record.size(), 2u);
        EXPECT_EQ(record[0], started_as(client, jurgen));
        EXPECT_EQ(record[1], utf8(folder));
        EXPECT_EQ(shut(s), 0u);
    }
};

// The guided setup finds the client in the member's per-user folders and starts it in its own
// folder. With the link handler registered too, as the client's installer does: under the German
// locale reg.exe answers that path in code page 850, which names no certain file, so the folders
// answer also then.
TEST_F(Profile, ClientInThePerUserFoldersStartsInItsOwnFolder) {
    struct {
        std::wstring client;
        bool registered;
    } rows[] = {
        {installed + L"\\ts3client_win64.exe", true},
        {roaming + L"\\TeamSpeak 3 Client\\ts3client_win32.exe", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8(row.client));
        std::wstring folder = row.client.substr(0, row.client.rfind(L'\\'));
        fx.put(row.client.substr(fx.root.size() + 1), stand_in(L"client3.exe"));
        if (row.registered) set_handler(L"\"" + row.client + L"\" \"%1\"");
        session s;
        ASSERT_TRUE(open(s, env()));
        fill(s, L"J\u00fcrgen", L"", L"K\u00f6ln");
        click(s, setup_id);
        message_box question = wait_box(s);
        ASSERT_TRUE(question);
        EXPECT_NE(question.text.find(funkname), std::wstring::npos) << utf8(question.text);
        ASSERT_NO_FATAL_FAILURE(started_in(s, question, started, row.client, folder));
        remove_handler();
        remove_tree(folder);
        DeleteFileW(fx.path(L"record.txt").c_str());
    }
}

// The manual selection: the file dialog goes to the client's folder in the profile, lists the
// client there, and the name picked in it leads to that client, started in its own folder.
TEST_F(Profile, ManualSelectionOfTheClientInTheProfile) {
    std::wstring client = fx.put(installed.substr(fx.root.size() + 1) + L"\\ts3client_win64.exe",
                                 stand_in(L"client3.exe"));
    session s;
    ASSERT_TRUE(open(s, env()));
    fill(s, L"J\u00fcrgen", L"", L"K\u00f6ln");
    click(s, choose_id);
    HWND dialog = wait_dialog(s, dialog_title);
    ASSERT_TRUE(dialog);
    enter_file(dialog, installed);  // a folder: the dialog goes there and stays open
    int shown = -1;
    for (int i = 0; i < 600 && (shown = listed(dialog)) != 1; ++i) Sleep(50);
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(open_file(dialog, L"ts3client_win64.exe"));
    message_box question = wait_box(s);
    ASSERT_TRUE(question);
    EXPECT_EQ(question.text, L"Funkname: " + funkname + L"\nJetzt in TeamSpeak 3 \u00fcbernehmen?");
    started_in(s, question, confirm_bookmark, client, installed);
}

// The download through the real download tool (the bridge to the machine's curl, the loopback
// HTTPS server) into the profile's temporary folder, driven as tavrelon-ts3-local.exe.
class ProfileDownload : public Profile {
protected:
    void SetUp() override {
        Profile::SetUp();
        make_folder(fx.path(L"bridge"));
        ASSERT_TRUE(CopyFileW(build_path(L"fixtures\\bridge\\curl.exe").c_str(), system_tool().c_str(), FALSE));
    }
    void TearDown() override {
        DeleteFileW(system_tool().c_str());
        serve("whole");
        Profile::TearDown();
    }

    environment download_env() const {
        environment out = env();
        environment install = installs_client(installed);
        out.insert(out.end(), install.begin(), install.end());
        out.push_back({L"TAVRELON_INSTALLER_RECORD", fx.path(L"installer.txt")});
        environment bridge = bridge_environment(fx.path(L"bridge"));
        out.insert(out.end(), bridge.begin(), bridge.end());
        return out;
    }

    // Runs the guided setup as Jürgen from Köln, confirms, accepts the download offer and gives
    // the box that follows the download.
    message_box download(const session& s) {
        message_box offer = past_question(s, L"J\u00fcrgen", L"K\u00f6ln");
        EXPECT_EQ(offer.text, not_found);
        if (!offer) return {};
        EXPECT_TRUE(answer(offer, IDYES));
        return wait_box(s, 120000, offer.handle);
    }

    // What the bridge saw of the real tool: its exit status, what it left at --output.
    std::string bridge(const wchar_t* file) const {
        std::vector<std::string> lines = lines_of(fx.path(L"bridge\\") + file);
        return lines.empty() ? "" : lines[0];
    }
};

long long size_of(const std::wstring& file) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

TEST_F(ProfileDownload, InstallerFromTheProfilesTemporaryFolderAndItsClientStarts) {
    ASSERT_TRUE(serve("whole"));
    session s;
    ASSERT_TRUE(open(s, download_env(), build_path(L"tavrelon-ts3-local.exe")));
    message_box done = download(s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done.text, started);
    // The tool wrote the whole installer at the output path it was given, inside the profile.
    EXPECT_EQ(bridge(L"status"), "0");
    EXPECT_EQ(std::atoll(bridge(L"left").c_str()), size_of(stand_in(L"installer.exe")));
    // The installer ran from a folder of its own in the profile's temporary folder.
    std::vector<std::string> installer = lines_of(fx.path(L"installer.txt"));
    ASSERT_FALSE(installer.empty());
    std::string prefix = utf8(temp) + "\\";
    EXPECT_EQ(installer[0].substr(0, prefix.size()), prefix) << installer[0];
    EXPECT_EQ(installer[0].substr(installer[0].rfind('\\')), "\\" + utf8(installer_file()));
    // The client it installed into the profile was found and started in its own folder.
    EXPECT_TRUE(answer(done, IDOK));
    std::vector<std::string> record = started_client();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], started_as(installed + L"\\ts3client_win64.exe", jurgen, "ts.tavrelon.invalid"));
    EXPECT_EQ(record[1], utf8(installed));
    EXPECT_EQ(entries(temp), 0) << "the download folder is gone";
    EXPECT_EQ(shut(s), 0u);
}

// A download that fails after the tool wrote into the profile's temporary folder: one warning,
// no installer, no client, and nothing left in the temporary folder.
TEST_F(ProfileDownload, FailedDownloadLeavesNothingInTheProfile) {
    struct {
        const char* mode;
        std::wstring text;
    } rows[] = {
        // Half the body, then the connection drops: the tool leaves the half behind.
        {"cut", L"Download fehlgeschlagen: exit status 18. Bitte bei Bedarf die manuelle Einrichtung verwenden."},
        // No redirect is followed: the short page of the 301 answer arrives whole and fails the check.
        {"moved", L"Pr\u00fcfsumme stimmt nicht; Installation abgebrochen"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        ASSERT_TRUE(serve(row.mode));
        session s;
        ASSERT_TRUE(open(s, download_env(), build_path(L"tavrelon-ts3-local.exe")));
        message_box warning = download(s);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning.text, row.text);
        EXPECT_TRUE(warning.ok && !warning.yes);
        // The tool did write into the profile's temporary folder.
        EXPECT_GT(std::atoll(bridge(L"left").c_str()), 0) << bridge(L"left");
        EXPECT_TRUE(answer(warning, IDOK));
        // The flow ends a moment after its box (the taskbar button is cleared and its thread
        // ended first); a close before that is refused, as during any flow.
        for (int i = 0; i < 600 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(20);
        EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
        EXPECT_EQ(shut(s), 0u);
        EXPECT_EQ(entries(temp), 0) << "the download folder is gone";
        EXPECT_TRUE(lines_of(fx.path(L"installer.txt")).empty()) << "the installer did not run";
        EXPECT_EQ(entries(local), 1) << "only Temp: no installation";
        EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
    }
}

}  // namespace
