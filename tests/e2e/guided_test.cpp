// The guided setup behind "TeamSpeak 3 einrichten", driven like a member: typed fields, the
// nickname question, the search, the download question, the outcome boxes and the status line.
// The assistant is steered only through what it reads: the link handler in the registry, the
// folder variables, SystemRoot and TMP/TEMP, all pointing into a fixture folder of the test.
#include <gtest/gtest.h>

#include "drive.h"

namespace {

std::wstring question_for(const std::wstring& nick) {
    return L"Dein Funkname lautet:\n" + nick + L"\n\nSo in TeamSpeak 3 \u00fcbernehmen?";
}

class Guided : public testing::Test {
protected:
    folder_fixture fx{test_name()};
    bool pictures = false;  // the typical run saves the pictures the README shows

    void SetUp() override { remove_handler(); }
    void TearDown() override { remove_handler(); }

    // Every folder variable points at an empty folder of the fixture; the stand-in client
    // records into record.txt; temporary files go to tmp. Wine gives a 64-bit process the value of
    // the first folder variable (the 64-bit program folder) as the second, whatever the parent
    // passes, so the clients of these tests live under the two per-user folders (local and
    // roaming), which a started process keeps as passed.
    environment env() const { return fx.machine(L"tmp"); }

    // Clicks the main button, confirms the nickname and follows the status line until the next
    // box opens; that box, with every status text seen on the way in the order seen.
    message_box confirm(const session& s, const std::wstring& nick, std::vector<std::wstring>& seen) {
        std::wstring before = read(status_of(s));
        click(s, setup_id);
        message_box question = wait_box(s);
        if (pictures) screenshot(s, build_path(L"screenshots\\question.bmp"), question.handle);
        EXPECT_EQ(question.text, question_for(nick));
        EXPECT_EQ(question.title, title);
        EXPECT_TRUE(question.yes && question.no);
        // The system's button texts under the German locale of these tests, as a member sees them
        // (and the README's picture shows them).
        EXPECT_EQ(read(GetDlgItem(question.handle, IDYES)), L"&Ja");
        EXPECT_EQ(read(GetDlgItem(question.handle, IDNO)), L"&Nein");
        PostMessageW(GetDlgItem(question.handle, IDYES), BM_CLICK, 0, 0);
        seen.clear();
        for (int i = 0; i < 12000; ++i) {
            std::wstring now = read(status_of(s));
            // The status from before the click, until the window thread has taken the answer.
            if (!(seen.empty() && now == before) && (seen.empty() || seen.back() != now)) seen.push_back(now);
            message_box next = current_box(s, question.handle);
            if (next && !next.text.empty()) {
                std::wstring last = read(status_of(s));
                if (seen.empty() || seen.back() != last) seen.push_back(last);
                return next;
            }
            Sleep(5);
        }
        return {};
    }

    static bool enabled_soon(const session& s) {
        for (int i = 0; i < 400; ++i) {
            if (IsWindowEnabled(item(s, setup_id))) return true;
            Sleep(50);
        }
        return false;
    }
};

}  // namespace

TEST_F(Guided, TypicalRunThroughTheLinkHandler) {
    std::wstring client = fx.put(L"Some Place\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    set_handler(L"\"" + client + L"\" \"%1\"");
    session s;
    ASSERT_TRUE(open(s, env()));
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    CreateDirectoryW(build_path(L"screenshots").c_str(), nullptr);
    pictures = true;
    std::vector<std::wstring> seen;
    message_box done_box = confirm(s, L"Alex DL1ABC - Berlin", seen);
    ASSERT_TRUE(done_box);
    screenshot(s, build_path(L"screenshots\\started.bmp"), done_box.handle);
    EXPECT_EQ(done_box.text, started);
    EXPECT_EQ(done_box.title, title);
    EXPECT_TRUE(done_box.ok && !done_box.yes);
    // The success text stands before the box opens.
    EXPECT_EQ(seen, (std::vector<std::wstring>{searching, opened}));
    EXPECT_FALSE(IsWindowEnabled(item(s, setup_id))) << "busy until the box is closed";
    // While busy the window refuses to close and says why.
    PostMessageW(s.window, WM_CLOSE, 0, 0);
    message_box refusal = wait_box(s, 30000, done_box.handle);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal.text, L"Bitte die laufende Einrichtung abschlie\u00dfen.");
    EXPECT_TRUE(answer(refusal, IDOK));
    EXPECT_TRUE(IsWindow(s.window));

    EXPECT_TRUE(answer(done_box, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    std::vector<std::string> record = wait_lines(fx.path(L"record.txt"), 2);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], started_as(client, "Alex%20DL1ABC%20-%20Berlin"));
    EXPECT_EQ(record[1], utf8(fx.path(L"Some Place\\TeamSpeak 3 Client")));
    EXPECT_EQ(shut(s), 0u) << "after done, closing works at once";
}

TEST_F(Guided, ClientFoundInAFolderWithoutLinkHandler) {
    std::wstring client = fx.put(L"local\\Programs\\TeamSpeak 3 Client\\ts3client_win32.exe", stand_in(L"client3.exe"));
    // Tried first, but a TeamSpeak 6 client is passed over.
    fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client6.exe"));
    session s;
    ASSERT_TRUE(open(s, env()));
    fill(s, L"Al", L"", L"Ulm");
    std::vector<std::wstring> seen;
    message_box done_box = confirm(s, L"Al - Ulm", seen);
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started);
    EXPECT_TRUE(answer(done_box, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    std::vector<std::string> record = wait_lines(fx.path(L"record.txt"), 2);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], started_as(client, "Al%20-%20Ulm"));
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(Guided, IncompleteFieldsOnlyWarn) {
    fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    struct { const wchar_t *name, *call, *location; } rows[] = {
        {L"A", L"DL1ABC", L"Berlin"},      // one code point
        {L"\U0001F4FB", L"", L"Berlin"},    // one code point in two UTF-16 units
        {L"  A \t", L"", L"Berlin"},        // white space does not count
        {L"Alex", L"DL1ABC", L""},          // no location
        {L"Alex", L"", L" \u3000 "},        // a location of white space only
    };
    session s;
    ASSERT_TRUE(open(s, env()));
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8(row.name) + " / " + utf8(row.location));
        set_text(item(s, name_id), row.name);
        set_text(item(s, call_sign_id), row.call);
        set_text(item(s, location_id), row.location);
        click(s, setup_id);
        message_box box = wait_box(s);
        EXPECT_EQ(box.text, L"Bitte Namen und Wohnort oder Locator eingeben.");
        EXPECT_EQ(box.title, title);
        EXPECT_TRUE(box.ok && !box.yes);
        EXPECT_TRUE(answer(box, IDOK));
        EXPECT_EQ(read(status_of(s)), idle);
        EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
    }
    EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(Guided, NoToTheNicknameChangesNothing) {
    fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    session s;
    ASSERT_TRUE(open(s, env()));
    fill(s, L"Al", L"", L"Ulm");
    click(s, setup_id);
    message_box question = wait_box(s);
    EXPECT_EQ(question.text, question_for(L"Al - Ulm"));
    EXPECT_TRUE(answer(question, IDNO));
    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s));
    EXPECT_EQ(read(status_of(s)), idle);
    EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
    EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(Guided, DeclinedDownloadThenASecondRunSucceeds) {
    session s;
    ASSERT_TRUE(open(s, env()));
    fill(s, L"Maria", L"", L"Wien");
    std::vector<std::wstring> seen;
    message_box offer = confirm(s, L"Maria - Wien", seen);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer.text, not_found);
    EXPECT_TRUE(offer.yes && offer.no);
    EXPECT_EQ(read(status_of(s)), searching);
    EXPECT_TRUE(answer(offer, IDNO));
    message_box warning = wait_box(s);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning.text, declined);
    EXPECT_TRUE(warning.ok && !warning.yes);
    EXPECT_FALSE(IsWindowEnabled(item(s, setup_id)));
    EXPECT_TRUE(answer(warning, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    EXPECT_EQ(read(status_of(s)), unfinished);

    // Nothing is stuck: with a client in place the same window succeeds.
    fx.put(L"roaming\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    message_box done_box = confirm(s, L"Maria - Wien", seen);
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started);
    EXPECT_TRUE(answer(done_box, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    EXPECT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u);
    EXPECT_EQ(shut(s), 0u);
}

// --- Client missing: download and installation through the stand-ins ------------------------
// The test variant of the assistant expects the stand-in installer's digest and speaks to
// `.invalid` hosts. Wine sets SystemRoot of every process to C:\windows, whatever the parent
// passes, so the stand-in download tool is put where the assistant looks, as curl.exe in the
// test prefix's system folder, and removed again after each test.

namespace {

std::wstring test_variant() { return build_path(L"tavrelon-ts3-test.exe"); }

class Download : public Guided {
protected:
    void SetUp() override {
        Guided::SetUp();
        ASSERT_TRUE(CopyFileW(stand_in(L"curl.exe").c_str(), system_tool().c_str(), FALSE));
    }
    void TearDown() override {
        DeleteFileW(system_tool().c_str());
        Guided::TearDown();
    }

    environment download_env(const environment& more) const {
        environment all = env();
        all.push_back({L"TAVRELON_CURL_SOURCE", stand_in(L"installer.exe")});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Runs the setup as Alex / Berlin up to the download offer and accepts it; the next box.
    message_box accept_download(const session& s, std::vector<std::wstring>& seen) {
        fill(s, L"Alex", L"", L"Berlin");
        message_box offer = confirm(s, L"Alex - Berlin", seen);
        EXPECT_EQ(offer.text, not_found);
        return follow_offer(s, offer, seen);
    }

    // Opens the test variant, whose stand-in installer places the client under roaming, where
    // the search finds it; runs the setup through the download to the closing box, which says
    // the client started after the download's status, and closes that box.
    void install_and_start(session& s) {
        ASSERT_TRUE(open(s, download_env(installs_client(fx.path(L"roaming\\TeamSpeak 3 Client"))),
                         test_variant()));
        std::vector<std::wstring> seen;
        message_box done_box = accept_download(s, seen);
        ASSERT_TRUE(done_box);
        EXPECT_EQ(done_box.text, started);
        EXPECT_EQ(seen, (std::vector<std::wstring>{downloading, opened}));
        EXPECT_TRUE(answer(done_box, IDOK));
        EXPECT_TRUE(enabled_soon(s));
    }
};

}  // namespace

TEST_F(Download, InstalledClientIsFoundAndStarted) {
    session s;
    ASSERT_NO_FATAL_FAILURE(install_and_start(s));
    expect_roaming_client_started(fx, L"tmp");
    EXPECT_EQ(shut(s), 0u);
}

// A folder that a run ended during its download left in the temporary folder goes with the next
// download, which the member sees as any other: no further box, no other status. What is not
// such a folder stays: one that another program holds, other names, a file of that name, and
// the target of a link of that name with every file in it.
TEST_F(Download, FolderOfAnEndedRunGoesWithTheNextDownload) {
    leftovers left(fx.path(L"tmp"), fx.path(L"linked"));
    std::wstring ended = left.ended_run(L"3141592653");
    session s;
    ASSERT_NO_FATAL_FAILURE(install_and_start(s));
    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s)) << "a box after the closing one";
    EXPECT_EQ(read(status_of(s)), opened);
    EXPECT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u) << "the installed client did not start";
    EXPECT_EQ(GetFileAttributesW(ended.c_str()), INVALID_FILE_ATTRIBUTES) << "the ended run's folder is left";
    left.expect_kept();
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(Download, ClientInstalledWhereNobodyLooksAsksForManualSelection) {
    session s;
    ASSERT_TRUE(open(s, download_env(installs_client(fx.path(L"odd place\\TS"))), test_variant()));
    std::vector<std::wstring> seen;
    message_box warning = accept_download(s, seen);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning.text, L"TeamSpeak 3 konnte nach der Installation nicht eindeutig gefunden werden. "
                            L"Bitte 'TS3 ausw\u00e4hlen' verwenden.");
    EXPECT_TRUE(warning.ok && !warning.yes);
    EXPECT_TRUE(answer(warning, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    EXPECT_EQ(read(status_of(s)), unfinished);
    EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
    EXPECT_EQ(entries(fx.path(L"tmp")), 0);
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(Download, EveryFailureIsOneWarningThenTheRetryStatus) {
    struct {
        environment setting;
        std::wstring text;
    } rows[] = {
        {{{L"TAVRELON_CURL_EXIT", L"22"}},
         L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden."},
        {{{L"TAVRELON_CURL_FLIP", L"100"}}, L"Pr\u00fcfsumme stimmt nicht; Installation abgebrochen"},
        {{{L"TAVRELON_CURL_SIZE", L"0"}, {L"TAVRELON_CURL_SOURCE", L""}}, L"Ung\u00fcltige Installergr\u00f6\u00dfe"},
        {{{L"TAVRELON_INSTALLER_EXIT", L"5"}}, L"Installer beendet mit Code 5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        session s;
        ASSERT_TRUE(open(s, download_env(row.setting), test_variant()));
        std::vector<std::wstring> seen;
        message_box warning = accept_download(s, seen);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning.text, row.text);
        EXPECT_EQ(warning.title, title);
        EXPECT_TRUE(warning.ok && !warning.yes);
        EXPECT_EQ(seen, (std::vector<std::wstring>{downloading}));
        EXPECT_TRUE(answer(warning, IDOK));
        EXPECT_TRUE(enabled_soon(s));
        EXPECT_EQ(read(status_of(s)), unfinished);
        EXPECT_EQ(entries(fx.path(L"tmp")), 0) << "the download folder is gone";
        EXPECT_EQ(shut(s), 0u);
    }
}

TEST_F(Download, WindowStaysResponsiveAndRefusesToCloseDuringASlowDownload) {
    session s;
    ASSERT_TRUE(open(s, download_env({{L"TAVRELON_CURL_SLEEP", L"12000"}, {L"TAVRELON_CURL_EXIT", L"22"}}),
                     test_variant()));
    fill(s, L"Alex", L"", L"Berlin");
    std::vector<std::wstring> seen;
    message_box offer = confirm(s, L"Alex - Berlin", seen);
    ASSERT_EQ(offer.text, not_found);
    ASSERT_TRUE(answer(offer, IDYES));
    for (int i = 0; i < 200 && read(status_of(s)) != downloading; ++i) Sleep(50);
    ASSERT_EQ(read(status_of(s)), downloading);

    // Closing is refused with the reason, and the window stays.
    PostMessageW(s.window, WM_CLOSE, 0, 0);
    message_box refusal = wait_box(s);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal.text, L"Bitte die laufende Einrichtung abschlie\u00dfen.");
    EXPECT_EQ(refusal.title, title);
    EXPECT_TRUE(refusal.ok && !refusal.yes);
    EXPECT_TRUE(answer(refusal, IDOK));
    EXPECT_TRUE(IsWindow(s.window));

    // Both buttons do nothing while busy: a click that acted would open a box or the file dialog.
    PostMessageW(s.window, WM_COMMAND, MAKEWPARAM(setup_id, BN_CLICKED), reinterpret_cast<LPARAM>(item(s, setup_id)));
    click(s, choose_id);
    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s));
    EXPECT_FALSE(IsWindowEnabled(item(s, setup_id)));
    EXPECT_TRUE(IsWindowEnabled(item(s, choose_id)));

    // The window answers within a second while the download tool is still busy.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(answers(s, 1000)) << "round " << i;
        Sleep(200);
    }
    EXPECT_EQ(read(status_of(s)), downloading) << "still downloading";

    message_box warning = wait_box(s, 60000);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning.text, L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden.");
    EXPECT_TRUE(answer(warning, IDOK));
    EXPECT_TRUE(enabled_soon(s));
    EXPECT_EQ(shut(s), 0u) << "after done, closing works at once";
}
