// One flow at a time: from the click until the flow it started has ended, further clicks of either
// button do nothing, also when they reach a button while the Funkname question or the file dialog
// is open (clicks still queued, or an automation tool sending BM_CLICK to the button, which stays
// enabled while its window is disabled). The clicks here are sent, not posted: the driver waits
// until the window thread has handled each one, so a click that started a flow is seen at once.
#include <gtest/gtest.h>

#include "drive.h"

namespace {

class OneFlow : public testing::Test {
protected:
    folder_fixture fx{L"one flow " + test_name()};
    session s;

    // No client anywhere: every folder variable points at an empty folder, no link handler.
    void SetUp() override {
        remove_handler();
        ASSERT_TRUE(open(s, fx.machine(L"tmp")));
        fill(s, L"Alex", L"DL1ABC", L"Berlin");
    }

    // Clicks a button and waits until the window thread has handled the click; false when it
    // did not come back within 5 s (the click is still busy: it opened a modal box or dialog).
    bool click_now(int id) {
        DWORD_PTR ignored;
        return SendMessageTimeoutW(item(s, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    }

    // Both buttons clicked while the given box or dialog is open: each click comes back at once,
    // and no other box or dialog opens.
    void both_buttons_ignored(HWND open_now) {
        EXPECT_TRUE(click_now(setup_id)) << "the main button started a flow";
        EXPECT_TRUE(click_now(choose_id)) << "the selection button started a flow";
        EXPECT_TRUE(answers(s));
        message_box other = current_box(s, open_now);
        EXPECT_FALSE(other) << "a second box or dialog: " << utf8(other.title) << " / " << utf8(other.text);
        EXPECT_TRUE(IsWindow(open_now));
    }
};

}  // namespace

TEST_F(OneFlow, ClicksDuringTheGuidedSetupStartNoSecondFlow) {
    click(s, setup_id);
    message_box question = wait_box(s);
    ASSERT_TRUE(question);
    ASSERT_TRUE(question.yes && question.no) << utf8(question.text);
    both_buttons_ignored(question.handle);
    // Closing meanwhile is refused with the reason, as during the search; the question stays.
    PostMessageW(s.window, WM_CLOSE, 0, 0);
    message_box refusal = wait_box(s, 30000, question.handle);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal.text, L"Bitte die laufende Einrichtung abschlie\u00dfen.");
    ASSERT_TRUE(answer(refusal, IDOK));
    EXPECT_TRUE(IsWindow(s.window) && IsWindow(question.handle));

    ASSERT_TRUE(answer(question, IDYES));
    message_box offer = wait_box(s);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer.text, not_found);
    both_buttons_ignored(offer.handle);

    ASSERT_TRUE(answer(offer, IDNO));
    message_box warning = wait_box(s);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning.text, declined);
    both_buttons_ignored(warning.handle);
    ASSERT_TRUE(answer(warning, IDOK));

    // One task only: once it has posted `done` nothing else follows.
    for (int i = 0; i < 400 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(50);
    EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s));
    EXPECT_EQ(read(status_of(s)), unfinished);
    EXPECT_EQ(entries(fx.path(L"tmp")), 0);
    EXPECT_EQ(shut(s), 0u);
}

TEST_F(OneFlow, ClicksDuringTheFileDialogStartNoSecondFlow) {
    click(s, choose_id);
    HWND dialog = wait_dialog(s, dialog_title);
    ASSERT_TRUE(dialog);
    both_buttons_ignored(dialog);
    EXPECT_TRUE(IsWindowEnabled(item(s, setup_id))) << "the manual selection greys no button";

    // Once the selection has ended, a click acts again and closing works at once.
    ASSERT_TRUE(cancel_file(dialog));
    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s));
    click(s, setup_id);
    message_box question = wait_box(s);
    ASSERT_TRUE(question);
    EXPECT_TRUE(question.yes && question.no);
    ASSERT_TRUE(answer(question, IDNO));
    EXPECT_TRUE(answers(s));
    EXPECT_EQ(read(status_of(s)), idle);
    EXPECT_EQ(shut(s), 0u);
}

// Closing the window while the manual selection's file dialog or its Funkname question is open
// is refused with the reason, as during the guided setup; the dialog and the question stay, and
// once the selection has ended the window closes at once.
TEST_F(OneFlow, ClosingDuringTheManualSelectionIsRefused) {
    std::wstring client = fx.put(L"elsewhere\\ts3client_win64.exe", stand_in(L"client3.exe"));
    // Asks the window to close while `open_now` is open: the refusal comes, is answered, and
    // the window and `open_now` are still there.
    auto close_refused = [&](HWND open_now) {
        PostMessageW(s.window, WM_CLOSE, 0, 0);
        message_box refusal = wait_box(s, 30000, open_now);
        ASSERT_TRUE(refusal) << "no refusal";
        EXPECT_EQ(refusal.text, L"Bitte die laufende Einrichtung abschlie\u00dfen.");
        EXPECT_EQ(refusal.title, title);
        ASSERT_TRUE(answer(refusal, IDOK));
        EXPECT_TRUE(answers(s));
        EXPECT_TRUE(IsWindow(s.window));
        EXPECT_TRUE(IsWindow(open_now));
    };

    click(s, choose_id);
    HWND dialog = wait_dialog(s, dialog_title);
    ASSERT_TRUE(dialog);
    close_refused(dialog);
    ASSERT_TRUE(IsWindow(dialog));
    ASSERT_TRUE(open_file(dialog, client));

    message_box question = wait_box(s);
    ASSERT_TRUE(question);
    ASSERT_TRUE(question.yes && question.no) << utf8(question.text);
    close_refused(question.handle);
    ASSERT_TRUE(answer(question, IDNO));

    EXPECT_TRUE(answers(s));
    EXPECT_FALSE(current_box(s));
    EXPECT_TRUE(lines_of(fx.path(L"record.txt")).empty()) << "a client started";
    EXPECT_EQ(read(status_of(s)), idle);
    EXPECT_EQ(shut(s), 0u);
}
