// The main window as a member meets it: frame, the ten controls, typing, Tab, closing.
// The controls' font is checked in the window-layer tests, in the process that made the controls:
// Wine refuses WM_GETFONT sent from another process, so this driver cannot read it.
#include <gtest/gtest.h>

#include "drive.h"

namespace {

struct row {
    const wchar_t* cls;
    std::wstring text;
    DWORD style;  // the full style: the control's own bits with WS_CHILD | WS_VISIBLE
    RECT rect;    // left, top, right, bottom in the main window's client area
    int id;
};

constexpr DWORD visible_child = WS_CHILD | WS_VISIBLE;
constexpr DWORD field = visible_child | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD push = visible_child | WS_TABSTOP;

const row controls[] = {
    {L"Static", L"Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.", visible_child, {20, 16, 500, 41}, 0},
    {L"Static", L"Dein Name (z. B. Alex)", visible_child, {20, 50, 500, 73}, 0},
    {L"Edit", L"", field, {20, 72, 490, 100}, 10},
    {L"Static", L"Rufzeichen (freiwillig)", visible_child, {20, 110, 500, 133}, 0},
    {L"Edit", L"", field, {20, 132, 490, 160}, 11},
    {L"Static", L"Wohnort oder Locator (z. B. Berlin oder JO62)", visible_child, {20, 170, 500, 193}, 0},
    {L"Edit", L"", field, {20, 192, 490, 220}, 12},
    {L"Button", L"TeamSpeak 3 einrichten", push, {20, 235, 320, 275}, 100},
    {L"Button", L"TS3 ausw\u00e4hlen", push, {330, 235, 490, 275}, 101},
    {L"Static", L"Keine Anmeldung auf der Webseite n\u00f6tig.", visible_child, {20, 285, 490, 321}, 0},
};

}  // namespace

TEST(MainWindow, FixedFrameClassAndTitle) {
    session s;
    ASSERT_TRUE(open(s));
    EXPECT_EQ(class_of(s.window), L"TavrelonTS3Setup");
    EXPECT_EQ(read(s.window), L"Tavrelon \u2013 Ersteinrichtung");
    LONG style = GetWindowLongW(s.window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & WS_MAXIMIZEBOX, 0) << "no maximize box";
    EXPECT_EQ(style & WS_THICKFRAME, 0) << "no sizing border";
    RECT r;
    GetWindowRect(s.window, &r);
    EXPECT_EQ(r.right - r.left, 530);
    EXPECT_EQ(r.bottom - r.top, 365);
    // The picture of the window that the README shows.
    CreateDirectoryW(build_path(L"screenshots").c_str(), nullptr);
    EXPECT_TRUE(screenshot(s, build_path(L"screenshots\\window.bmp")));
    EXPECT_EQ(shut(s), 0u);
}

TEST(MainWindow, TenControlsInOrderWithTextPlaceIdAndStyle) {
    session s;
    ASSERT_TRUE(open(s));
    HWND control = GetWindow(s.window, GW_CHILD);  // the first created comes first
    for (const row& want : controls) {
        ASSERT_NE(control, nullptr) << "missing control " << want.id;
        SCOPED_TRACE(testing::Message() << "control with text \"" << read(control).size() << " units\", id " << want.id);
        EXPECT_EQ(_wcsicmp(class_of(control).c_str(), want.cls), 0);
        EXPECT_EQ(read(control), want.text);
        EXPECT_EQ(GetDlgCtrlID(control), want.id);
        // An edit control takes WS_BORDER out of its style and draws the thin frame itself: the
        // frame is seen on screen, as a line of another colour than the field's inside.
        DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        EXPECT_EQ(style & ~static_cast<DWORD>(WS_BORDER), want.style & ~static_cast<DWORD>(WS_BORDER));
        if (want.style & WS_BORDER) {
            RECT on_screen;
            GetWindowRect(control, &on_screen);
            HDC screen = GetDC(nullptr);
            int middle = (on_screen.top + on_screen.bottom) / 2;
            EXPECT_NE(GetPixel(screen, on_screen.left, middle), GetPixel(screen, on_screen.left + 4, middle));
            ReleaseDC(nullptr, screen);
        }
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, s.window, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, want.rect.left);
        EXPECT_EQ(r.top, want.rect.top);
        EXPECT_EQ(r.right, want.rect.right);
        EXPECT_EQ(r.bottom, want.rect.bottom);
        control = GetWindow(control, GW_HWNDNEXT);
    }
    EXPECT_EQ(control, nullptr) << "more than ten controls";
    EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
    EXPECT_EQ(shut(s), 0u);
}

TEST(MainWindow, FieldsTakeAtMost64Units) {
    session s;
    ASSERT_TRUE(open(s));
    std::wstring long_text;
    for (int i = 0; i < 70; ++i) long_text += static_cast<wchar_t>(L'a' + i % 26);
    // 63 letters and an emoji (two units): the pair still fits, the 65th unit does not.
    std::wstring pair_at_end = std::wstring(63, L'x') + L"\U0001F4FB";
    for (int id : {name_id, call_sign_id, location_id}) {
        type(item(s, id), long_text);
        EXPECT_EQ(read(item(s, id)), long_text.substr(0, 64)) << "field " << id;
    }
    SetWindowTextW(item(s, name_id), L"");
    type(item(s, name_id), std::wstring(62, L'x') + L"\U0001F4FB" + L"y");
    EXPECT_EQ(read(item(s, name_id)), std::wstring(62, L'x') + L"\U0001F4FB");
    EXPECT_EQ(shut(s), 0u);
}

TEST(MainWindow, TabCyclesFieldsAndButtonsOnly) {
    session s;
    ASSERT_TRUE(open(s));
    EXPECT_EQ(focus(s), item(s, name_id)) << "focus starts in the name field";
    const int cycle[] = {call_sign_id, location_id, setup_id, choose_id, name_id, call_sign_id};
    for (int id : cycle) {
        tab(s);
        EXPECT_EQ(GetDlgCtrlID(focus(s)), id);
    }
    EXPECT_EQ(shut(s), 0u);
}

TEST(MainWindow, OnlyPlainClicksOfTheMainButtonAct) {
    session s;
    ASSERT_TRUE(open(s));
    // A notification code other than 0 is ignored: the send returns at once and no box opens
    // (a started setup would show its warning box for the empty fields inside this send).
    DWORD_PTR result = 1;
    HWND main_button = item(s, setup_id);
    ASSERT_TRUE(SendMessageTimeoutW(s.window, WM_COMMAND, MAKEWPARAM(setup_id, BN_SETFOCUS),
                                    reinterpret_cast<LPARAM>(main_button), SMTO_ABORTIFHUNG, 10000, &result));
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(current_box(s));
    // The same command with code 0 does act: empty fields give the warning.
    PostMessageW(s.window, WM_COMMAND, MAKEWPARAM(setup_id, BN_CLICKED), reinterpret_cast<LPARAM>(main_button));
    message_box box = wait_box(s);
    ASSERT_TRUE(box);
    EXPECT_EQ(box.text, L"Bitte Namen und Wohnort oder Locator eingeben.");
    EXPECT_EQ(box.title, L"Tavrelon \u2013 TeamSpeak 3");
    EXPECT_TRUE(box.ok);
    EXPECT_FALSE(box.yes);
    EXPECT_TRUE(answer(box, IDOK));
    EXPECT_EQ(shut(s), 0u);
}

// Enter and Escape in a field reach the window as the commands IDOK and IDCANCEL (the dialog
// manager makes them); neither starts a flow. In each field, with all three filled (Enter after
// the location is what many members press) and with all three empty, each key leaves the window
// as it was: no box or dialog, the same texts, the focus where it was, the button enabled.
TEST(MainWindow, EnterAndEscapeInAFieldStartNothing) {
    session s;
    ASSERT_TRUE(open(s));
    const int fields[] = {name_id, call_sign_id, location_id};
    const std::wstring filled[] = {L"Alex", L"DL1ABC", L"Berlin"};
    HWND status = GetWindow(GetWindow(s.window, GW_CHILD), GW_HWNDLAST);
    for (bool full : {true, false}) {
        for (int i = 0; i < 3; ++i) set_text(item(s, fields[i]), full ? filled[i] : L"");
        for (int id : fields) {
            // Tab until the field has the focus, as a member would move there.
            for (int k = 0; k < 5 && GetDlgCtrlID(focus(s)) != id; ++k) tab(s);
            ASSERT_EQ(GetDlgCtrlID(focus(s)), id);
            for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
                SCOPED_TRACE(testing::Message() << (full ? "filled" : "empty") << " fields, field "
                                                << id << ", key " << key);
                HWND target = focus(s);
                // Through the queue, where the assistant's loop hands it to the dialog manager.
                PostMessageW(target, WM_KEYDOWN, key, 0x00000001);
                PostMessageW(target, WM_KEYUP, key, 0xC0000001);
                ASSERT_TRUE(answers(s));
                ASSERT_TRUE(answers(s));
                message_box box = current_box(s);
                EXPECT_FALSE(box) << utf8(box.title) << " / " << utf8(box.text);
                EXPECT_FALSE(any_dialog(s));
                if (box || any_dialog(s)) return;  // the process ends with the session
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(read(item(s, fields[i])), full ? filled[i] : L"");
                EXPECT_EQ(focus(s), target);
                EXPECT_EQ(read(status), L"Keine Anmeldung auf der Webseite n\u00f6tig.");
                EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
            }
        }
    }
    EXPECT_EQ(shut(s), 0u);
}

TEST(MainWindow, ClosingEndsTheProcessWithCodeZero) {
    session s;
    ASSERT_TRUE(open(s));
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    EXPECT_EQ(shut(s), 0u);
    EXPECT_FALSE(IsWindow(s.window));
}
