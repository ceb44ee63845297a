// The end-to-end driver: starts the real assistant with a prepared environment and works it the
// way a member would, from another Windows process: types into the fields, clicks, presses Tab,
// reads and answers the message boxes, and closes the window.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

// The main window's control ids, from the assistant's own header.
#include "ui/window.h"

// Texts that several flows show: every box's title; the status line at the start, while
// searching, while downloading, after a failure and after a client was started; the closing box
// of the guided setup, its download offer and the text when the offer was declined; the title of
// the file dialog; the manual selection's closing box.
extern const std::wstring title, idle, searching, downloading, unfinished, opened;
extern const std::wstring started, not_found, declined, dialog_title, confirm_bookmark;

// The running test's name, for its own fixture folder.
std::wstring test_name();

// A path inside the build folder, as Windows sees it.
std::wstring build_path(const std::wstring& relative);
// The assistant as built: build\tavrelon-ts3.exe.
std::wstring product();

using environment = std::vector<std::pair<std::wstring, std::wstring>>;

// The folder variables the search reads (client/contract.h), in its order, each pointed at the
// given folder, followed by more.
environment searched(const std::array<std::wstring, 5>& folders, const environment& more = {});
// The temporary folder's prefix and the installer's file name (client/contract.h).
std::wstring scratch_name();
std::wstring installer_file();

// A running assistant and its main window.
struct session {
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;
    ~session();  // ends the process if a test left it running
};

// The driver's own environment changed by env (an empty value removes the variable), as a sorted
// environment block for CreateProcessW.
std::wstring block(const environment& env);

// Starts the assistant with the driver's environment changed by env (an empty value removes the
// variable) and waits for its main window. False when no window appeared within 60 s.
bool open(session& s, const environment& env = {}, const std::wstring& exe = product());
// Asks the window to close and waits for the process to end; its exit code, or 0xFFFFFFFF when
// it did not end within 30 s (then it is ended by force).
DWORD shut(session& s);
// True once the process has ended (waits up to ms milliseconds).
bool ended(session& s, DWORD ms);

HWND item(const session& s, int id);
// A window's text, read through WM_GETTEXT across processes.
std::wstring read(HWND handle);
std::wstring class_of(HWND handle);
// Types the text into a field one UTF-16 unit at a time, as the keyboard would.
void type(HWND field, const std::wstring& text);
// Fills the three fields.
void fill(const session& s, const std::wstring& name, const std::wstring& call,
          const std::wstring& location);
// Clicks a button of the main window (posted, so a modal box it opens does not block the driver).
void click(const session& s, int id);
// Presses Tab in the control that has the focus.
void tab(const session& s);
// The control that has the keyboard focus in the assistant's window thread.
HWND focus(const session& s);
// Waits until the window thread has handled everything sent before (a round trip through it);
// false when it did not answer within ms milliseconds.
bool answers(const session& s, DWORD ms = 10000);

// A message box: its window, title, text and the ids of its buttons.
struct message_box {
    HWND handle = nullptr;
    std::wstring title, text;
    bool ok = false, yes = false, no = false;
    explicit operator bool() const { return handle != nullptr; }
};
// Waits up to ms milliseconds for a message box owned by the main window.
// A box other than except, when given (a second box opened while the first is still open).
message_box wait_box(const session& s, DWORD ms = 30000, HWND except = nullptr);
// The message box open right now, if any.
message_box current_box(const session& s, HWND except = nullptr);
// Fills the name and the location, clicks "TeamSpeak 3 einrichten" and answers yes to the
// Funkname question; the box that follows (the download offer when no client is found).
message_box past_question(const session& s, const std::wstring& name, const std::wstring& location);
// Fills the name and the location, clicks "TS3 auswählen", picks client in the file dialog and
// answers yes to the question that follows; the box after it (an empty one when the dialog or a
// question with a yes button did not come).
message_box picked(const session& s, const std::wstring& name, const std::wstring& location,
                   const std::wstring& client);
// The status line: the window's last control.
HWND status_of(const session& s);
// Accepts the download offer and follows the status line until the next box with a text opens,
// for up to two minutes; that box (an empty one when none opened), with the status texts seen
// after the offer in the order seen, the searching text left out while it stays.
message_box follow_offer(const session& s, const message_box& offer, std::vector<std::wstring>& seen);
// Sets a field's text directly, as pasting would.
void set_text(HWND control, const std::wstring& text);
// Presses the button with that id (IDOK, IDYES, IDNO) and waits until the box is gone.
bool answer(const message_box& box, int id);

// Saves the main window, title bar included, as a BMP file; with also, the area that holds both
// the main window and that window (a message box over it).
bool screenshot(const session& s, const std::wstring& path, HWND also = nullptr);

// The en dash, the ellipsis and the other characters of the assistant's texts, for readability.
std::wstring u8(const char* text);

// --- Fixture folders, the link handler and the stand-ins' records ---------------------------

// A folder of the test's own under build\work, emptied at the start and removed at the end.
struct folder_fixture {
    std::wstring root;
    explicit folder_fixture(const std::wstring& name);
    ~folder_fixture();
    // Copies a file to root\relative, creating the folders on the way; the full path.
    std::wstring put(const std::wstring& relative, const std::wstring& source) const;
    std::wstring path(const std::wstring& relative) const { return root + L"\\" + relative; }
    // Every folder variable of the search pointed at an empty folder in here (pf64, pf, pf86,
    // local and roaming, in the search's order), TMP and TEMP at the folder temp in here, which
    // is made, and the stand-in client's record at record.txt; followed by more.
    environment machine(const std::wstring& temp, const environment& more = {}) const;
};
// What the stand-in installer needs to place the major-3 stand-in client in folder, as an
// installation would.
environment installs_client(const std::wstring& folder);
// After a download by a test variant whose stand-in installer placed the client in the
// fixture's roaming\TeamSpeak 3 Client: that client started for Alex - Berlin with the test
// variants' link, and the fixture's temporary folder temp is empty again.
void expect_roaming_client_started(const folder_fixture& fx, const std::wstring& temp);
void remove_tree(const std::wstring& path);
// The names of a folder's entries, "." and ".." left out (none for a missing folder).
std::vector<std::wstring> names_in(const std::wstring& folder);
// Number of entries in a folder (0 for a missing one).
int entries(const std::wstring& folder);
// A stand-in client built by the project: client3.exe, client6.exe, plain.exe.
std::wstring stand_in(const std::wstring& name);
// Writes or removes the link handler's command (HKCR\ts3server\shell\open\command).
void set_handler(const std::wstring& command);
void remove_handler();
// A UTF-8 file's lines (empty when it is missing).
std::vector<std::string> lines_of(const std::wstring& file);
// The file's lines once it has at least n of them (a started client writes its record on its own
// time); what it has after ms milliseconds otherwise.
std::vector<std::string> wait_lines(const std::wstring& file, std::size_t n, DWORD ms = 30000);
// The command line that the stand-in client records first when the assistant starts client for
// nickname (form-encoded, as the link carries it) with the link to host: by default the voice
// server host the driven assistant was built with; the test variants speak to
// ts.tavrelon.invalid.
std::string started_as(const std::wstring& client, const std::string& nickname,
                       const std::string& host = TAVRELON_E2E_HOST);
std::string utf8(const std::wstring& text);

// --- The open-file dialog and the started clients (manual selection) -----------------------

// Control ids of the system's open-file dialog: the file name field, the file-type list and the
// file list's view.
constexpr int file_name_id = 0x47C, file_type_id = 0x470, file_view_id = 0x461;
// Waits up to ms milliseconds for a dialog with that title owned by the main window.
HWND wait_dialog(const session& s, const std::wstring& title, DWORD ms = 30000);
// Types the text into the dialog's file name field and presses Open.
void enter_file(HWND dialog, const std::wstring& text);
// Types a full path into the file name field and presses Open; true once the dialog is gone.
bool open_file(HWND dialog, const std::wstring& path);
// Presses Cancel; true once the dialog is gone.
bool cancel_file(HWND dialog);
// Number of entries in the dialog's file list.
int listed(HWND dialog);
// True while any dialog owned by the main window exists, shown or not yet shown.
bool any_dialog(const session& s);
// True while the assistant's process has a module of that file name loaded (any letter case).
bool has_module(const session& s, const wchar_t* name);
// The ids of the assistant's threads that run now.
std::vector<DWORD> threads(const session& s);
// The running processes that the assistant started from a file named like a client
// (ts3client_win64.exe or ts3client_win32.exe in any letter case).
std::vector<DWORD> clients(const session& s);

// --- The real download tool and the loopback HTTPS server -----------------------------------

// The download tool's place in the test prefix's system folder, where the assistant runs it from.
std::wstring system_tool();
// What the bridge in the system folder needs: the folder where it records the real tool's exit
// status and output, the test authority that curl must trust, and no proxy, so that no proxy of
// the machine takes the download off the loopback address.
environment bridge_environment(const std::wstring& record_folder);
// What the HTTPS test server plays from the next request on (the modes of tests/https/server.py),
// once the server has taken the mode up; false when its folder is missing or it did not within a
// minute.
bool serve(const char* mode);
// Creates the folder and every missing parent; the path.
std::wstring make_folder(const std::wstring& path);

// --- What earlier runs and other programs left in a temporary folder -----------------------

// The entries a download finds in its temporary folder besides its own, made by the constructor
// in temp, each named with the temporary folder's prefix (scratch_name) and a tail: a folder
// ...2718281828 with a file that this program holds open without sharing deletion (as a running
// assistant holds its own), a folder ...Notizen with a file, a file named ...123, and a link ...99
// (made on the Linux side) to the folder target with files, outside temp. The destructor lets the
// folder go and removes the link on the Linux side, before the fixture's removal could follow it
// into the target.
struct leftovers {
    std::wstring temp, target;
    HANDLE held = INVALID_HANDLE_VALUE;
    leftovers(const std::wstring& temp, const std::wstring& target);
    ~leftovers();
    // A folder as a run that was ended during its download leaves it: the prefix and number with a
    // partial installer in it. Its path.
    std::wstring ended_run(const std::wstring& number) const;
    // Everything the constructor made is as it was, the link either as it was or gone (Wine
    // cannot remove a link made on the Linux side), and temp holds nothing else.
    void expect_kept() const;
};
