// The manual selection behind "TS3 auswählen", driven like a member: typed fields, the system's
// open-file dialog answered with a typed path, the Funkname question, the outcome boxes and the
// status line. Started stand-in clients stay until the test lets them go (their hold event), so a
// client that should not have started is still there to be seen; none is left when a test ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "drive.h"

namespace {

const std::wstring fields_first = L"Bitte zuerst Name und Wohnort oder Locator eingeben.";
const std::wstring refused = L"Keine eindeutig erkannte TeamSpeak-3-EXE. Es wird nichts gestartet.";

std::wstring question_for(const std::wstring& nick) {
    return L"Funkname: " + nick + L"\nJetzt in TeamSpeak 3 \u00fcbernehmen?";
}

class Choose : public testing::Test {
protected:
    folder_fixture fx{L"choose " + test_name()};
    std::wstring hold_name = L"tavrelon-choose-" + std::to_wstring(GetCurrentProcessId());
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, hold_name.c_str());
    session s;

    environment env() const {
        return {{L"TAVRELON_CLIENT_RECORD", fx.path(L"record.txt")},
                {L"TAVRELON_CLIENT_HOLD", hold_name}};
    }

    void SetUp() override { ASSERT_TRUE(open(s, env())); }

    // Lets every started client go and makes sure that none is left running.
    void TearDown() override {
        SetEvent(hold);
        for (int i = 0; i < 600 && !clients(s).empty(); ++i) Sleep(50);
        std::vector<DWORD> left = clients(s);
        EXPECT_TRUE(left.empty()) << left.size() << " clients still running";
        for (DWORD pid : left) {
            HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
            if (process) TerminateProcess(process, 1), CloseHandle(process);
        }
        if (s.window && IsWindow(s.window) && !any_dialog(s)) EXPECT_EQ(shut(s), 0u);
        CloseHandle(hold);
    }

    bool button_enabled() const { return IsWindowEnabled(item(s, setup_id)) != 0; }
    // The status line, the last control of the window.
    std::wstring status() const {
        return read(GetWindow(GetWindow(s.window, GW_CHILD), GW_HWNDLAST));
    }

    // Clicks "TS3 auswählen" and waits for the open-file dialog.
    HWND choose_dialog() {
        click(s, choose_id);
        return wait_dialog(s, dialog_title);
    }

    // Nothing further happens: the window thread is idle again with no box or dialog, the status
    // line is unchanged, no client runs and nothing was recorded.
    void nothing_further() {
        ASSERT_TRUE(answers(s));
        ASSERT_TRUE(answers(s));
        EXPECT_FALSE(any_dialog(s));
        EXPECT_EQ(status(), idle);
        EXPECT_TRUE(clients(s).empty());
        EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty());
        EXPECT_TRUE(button_enabled());
    }

    // Picks the file in the dialog and gives the box that follows.
    message_box pick(const std::wstring& path) {
        HWND dialog = choose_dialog();
        EXPECT_TRUE(dialog);
        if (!dialog) return {};
        EXPECT_TRUE(button_enabled());
        EXPECT_TRUE(open_file(dialog, path));
        return wait_box(s);
    }
};

TEST_F(Choose, MissingFieldsWarnBeforeAnyDialog) {
    struct row {
        std::wstring name, call, location;
    };
    // A name of one code point, an empty location, a location of blanks only, an empty name.
    const row rows[] = {
        {L"A", L"DL1ABC", L"Berlin"},
        {L"Alex", L"DL1ABC", L""},
        {L"Alex", L"", L"   "},
        {L"", L"", L"JO62"},
        {L"\u00dc", L"", L"Ulm"},
    };
    for (const row& r : rows) {
        set_text(item(s, name_id), r.name);
        set_text(item(s, call_sign_id), r.call);
        set_text(item(s, location_id), r.location);
        click(s, choose_id);
        message_box box = wait_box(s);
        ASSERT_TRUE(box);
        EXPECT_EQ(box.text, fields_first);
        EXPECT_EQ(box.title, title);
        EXPECT_TRUE(box.ok && !box.yes && !box.no);
        EXPECT_FALSE(wait_dialog(s, dialog_title, 0));
        EXPECT_TRUE(answer(box, IDOK));
        nothing_further();
    }
}

TEST_F(Choose, CancellingTheDialogDoesNothingFurther) {
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    HWND dialog = choose_dialog();
    ASSERT_TRUE(dialog);
    // The dialog of the selection: owned by the main window, offering the client files.
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), s.window);
    EXPECT_EQ(read(GetDlgItem(dialog, file_type_id)), L"TeamSpeak 3 Client");
    // The system's own captions under the German locale of these tests. The accelerator mark is
    // left out: Wine writes "&\u00d6ffnen", Windows "\u00d6&ffnen".
    std::wstring open_caption = read(GetDlgItem(dialog, IDOK));
    open_caption.erase(std::remove(open_caption.begin(), open_caption.end(), L'&'), open_caption.end());
    EXPECT_EQ(open_caption, L"\u00d6ffnen");
    EXPECT_EQ(read(GetDlgItem(dialog, IDCANCEL)), L"Abbrechen");
    EXPECT_TRUE(button_enabled());
    EXPECT_TRUE(has_module(s, L"comdlg32.dll"));
    EXPECT_TRUE(cancel_file(dialog));
    nothing_further();
    // The dialog's library stays loaded: work it left running may still need it.
    EXPECT_TRUE(has_module(s, L"comdlg32.dll"));
}

// The file list shows the two client names, in any letter case, and nothing else.
TEST_F(Choose, DialogListsOnlyClientFiles) {
    std::wstring folder = fx.path(L"Listing");
    fx.put(L"Listing\\ts3client_win64.exe", stand_in(L"client3.exe"));
    fx.put(L"Listing\\TS3CLIENT_WIN32.EXE", stand_in(L"client3.exe"));
    fx.put(L"Listing\\ts3client.exe", stand_in(L"client3.exe"));
    fx.put(L"Listing\\other.exe", stand_in(L"plain.exe"));
    fx.put(L"Listing\\ts3client_win64.txt", stand_in(L"plain.exe"));
    fill(s, L"Alex", L"", L"JO62");
    HWND dialog = choose_dialog();
    ASSERT_TRUE(dialog);
    enter_file(dialog, folder);  // a folder: the dialog goes there and stays open
    int shown = -1;
    for (int i = 0; i < 600 && (shown = listed(dialog)) != 2; ++i) Sleep(50);
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(cancel_file(dialog));
    nothing_further();
}

TEST_F(Choose, ClientInAnotherLetterCaseStartsWithTheLink) {
    std::wstring client = fx.put(L"Some Place\\TeamSpeak 3 Client\\TS3Client_Win64.exe",
                                 stand_in(L"client3.exe"));
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    EXPECT_EQ(status(), idle);

    message_box ask = pick(client);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask.text, question_for(L"Alex DL1ABC - Berlin"));
    EXPECT_EQ(ask.title, title);
    EXPECT_TRUE(ask.yes && ask.no && !ask.ok);
    EXPECT_EQ(status(), idle);
    EXPECT_TRUE(button_enabled());
    ASSERT_TRUE(answer(ask, IDYES));

    message_box done = wait_box(s);
    ASSERT_TRUE(done);
    // The status line changed before this box opened.
    EXPECT_EQ(status(), opened);
    EXPECT_EQ(done.text, confirm_bookmark);
    EXPECT_EQ(done.title, title);
    EXPECT_TRUE(done.ok && !done.yes && !done.no);
    EXPECT_TRUE(button_enabled());

    // The client runs, started by the assistant, and recorded its line and folder.
    std::vector<std::string> record;
    for (int i = 0; i < 600 && (record = lines_of(fx.path(L"record.txt"))).size() < 2; ++i) Sleep(50);
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0], started_as(client, "Alex%20DL1ABC%20-%20Berlin"));
    EXPECT_EQ(record[1], utf8(fx.path(L"Some Place\\TeamSpeak 3 Client")));
    EXPECT_EQ(clients(s).size(), 1u);

    ASSERT_TRUE(answer(done, IDOK));
    ASSERT_TRUE(answers(s));
    EXPECT_FALSE(any_dialog(s));
    EXPECT_EQ(status(), opened);
    EXPECT_TRUE(button_enabled());
}

TEST_F(Choose, OtherProgramsUnderClientNamesStartNothing) {
    struct row {
        std::wstring source, file;
    };
    const row rows[] = {
        {L"client6.exe", L"TeamSpeak 6\\ts3client_win64.exe"},  // a client of major version 6
        {L"plain.exe", L"Other\\ts3client_win32.exe"},          // another program, renamed
    };
    fill(s, L"Alex", L"", L"JO62");
    for (const row& r : rows) {
        std::wstring path = fx.put(r.file, stand_in(r.source));
        message_box ask = pick(path);
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask.text, question_for(L"Alex - JO62"));
        ASSERT_TRUE(answer(ask, IDYES));

        message_box warn = wait_box(s);
        ASSERT_TRUE(warn);
        EXPECT_EQ(warn.text, refused);
        EXPECT_EQ(warn.title, title);
        EXPECT_TRUE(warn.ok && !warn.yes && !warn.no);
        EXPECT_TRUE(clients(s).empty());
        EXPECT_EQ(status(), idle);
        EXPECT_TRUE(button_enabled());
        ASSERT_TRUE(answer(warn, IDOK));
        nothing_further();
    }
}

TEST_F(Choose, AnsweringNoStartsNothing) {
    std::wstring client = fx.put(L"TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    message_box ask = pick(client);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask.text, question_for(L"Alex DL1ABC - Berlin"));
    ASSERT_TRUE(answer(ask, IDNO));
    nothing_further();
}

}  // namespace
