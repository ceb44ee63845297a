// The download's progress on the taskbar button, seen through a stand-in taskbar list
// (tests/fixtures/taskbar.cpp) that each test registers as CLSID_TaskbarList in the test prefix
// for its own run and that records every call with its window, its values and its time. Wine
// looks the class up under HKCR\CLSID only; its own class shows nothing, and the original entry
// is put back by the registration's destructor, also when a test fails.
// The download tool is the stand-in, writing the stand-in installer in pieces over several
// seconds, or the machine's own curl through the bridge against the loopback HTTPS server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

#include "drive.h"

namespace {

const wchar_t* const class_key = L"CLSID\\{56FDF344-FD6D-11d0-958A-006097C9A090}\\InProcServer32";

// TBPFLAG values as the taskbar list takes them.
constexpr unsigned long long no_progress = 0, indeterminate = 1, normal = 2, error = 4;

// Registers a server for the taskbar list class for the object's life and puts back what was
// there (the values, or no key at all) when it goes.
struct registration {
    bool existed = false;
    bool had_default = false, had_model = false;
    std::wstring old_default, old_model;

    static bool read_value(HKEY key, const wchar_t* name, std::wstring* out) {
        wchar_t buffer[1024] = {};
        DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
            return false;
        *out = buffer;
        return true;
    }
    static void write_value(HKEY key, const wchar_t* name, const std::wstring& value) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    }

    explicit registration(const std::wstring& server) {
        HKEY key;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
            existed = true;
            had_default = read_value(key, nullptr, &old_default);
            had_model = read_value(key, L"ThreadingModel", &old_model);
            RegCloseKey(key);
        }
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, class_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            ADD_FAILURE() << "the class could not be registered";
        else {
            write_value(key, nullptr, server);
            write_value(key, L"ThreadingModel", L"Apartment");
            RegCloseKey(key);
        }
    }
    ~registration() {
        if (!existed) {
            RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key);
            RegDeleteKeyW(HKEY_CLASSES_ROOT, class_key);
            return;
        }
        HKEY key;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, class_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        if (had_default) write_value(key, nullptr, old_default);
        else RegDeleteValueW(key, nullptr);
        if (had_model) write_value(key, L"ThreadingModel", old_model);
        else RegDeleteValueW(key, L"ThreadingModel");
        RegCloseKey(key);
    }
};

// One line of the stand-in's record.
struct event {
    std::string name;
    unsigned long long window = 0, a = 0, b = 0, ms = 0;
    bool same_thread = false;
};

std::vector<event> events_of(const std::wstring& file) {
    std::vector<event> out;
    for (const std::string& line : lines_of(file)) {
        std::istringstream in(line);
        event e;
        std::string thread;
        in >> e.name >> e.window >> e.a >> e.b >> e.ms >> thread;
        e.same_thread = thread == "same";
        out.push_back(e);
    }
    return out;
}

// The last state set, or -1 when none was.
long long last_state(const std::vector<event>& events) {
    for (auto e = events.rbegin(); e != events.rend(); ++e)
        if (e->name == "SetProgressState") return static_cast<long long>(e->a);
    return -1;
}

bool released(const std::vector<event>& events) {
    return !events.empty() && events.back().name == "release";
}

long long size_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring test_variant() { return build_path(L"tavrelon-ts3-test.exe"); }

// How long the assistant waits for the taskbar to carry out one order (ui/taskbar.cpp).
constexpr ULONGLONG patience = 5000;

// The event that the stand-in taskbar's calls wait on (TAVRELON_TASKBAR_HOLD), made unset; set
// when it goes, so that no call stays held after a test, however it ended.
struct hold {
    HANDLE event;
    explicit hold(const wchar_t* name) : event(CreateEventW(nullptr, TRUE, FALSE, name)) {}
    ~hold() {
        if (!event) return;
        SetEvent(event);
        CloseHandle(event);
    }
};

// The names of the recorded events, in their order.
std::vector<std::string> names(const std::vector<event>& events) {
    std::vector<std::string> out;
    for (const event& e : events) out.push_back(e.name);
    return out;
}

class Progress : public testing::Test {
protected:
    folder_fixture fx{test_name()};
    std::wstring record = fx.path(L"taskbar.txt");

    void SetUp() override { remove_handler(); }
    void TearDown() override {
        DeleteFileW(system_tool().c_str());
        remove_handler();
    }

    // Every folder variable points into the fixture; the stand-in installer, when it runs,
    // places a client under roaming, where the search finds it; the taskbar stand-in records
    // into taskbar.txt.
    environment env(const environment& more = {}) const {
        environment all = fx.machine(L"tmp", installs_client(fx.path(L"roaming\\TeamSpeak 3 Client")));
        all.push_back({L"TAVRELON_TASKBAR_RECORD", record});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    // The stand-in download tool in the system folder, writing the stand-in installer.
    environment stand_in_tool(const environment& more = {}) const {
        EXPECT_TRUE(CopyFileW(stand_in(L"curl.exe").c_str(), system_tool().c_str(), FALSE));
        environment all = env({{L"TAVRELON_CURL_SOURCE", stand_in(L"installer.exe")}});
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    // Confirms the nickname and accepts the download offer; then follows the window until the
    // outcome box opens, asking it every round whether it answers within a second (the number of
    // late answers in late) and calling each_round. The box.
    message_box download(const session& s, int* late = nullptr,
                         const std::function<void()>& each_round = nullptr) {
        message_box offer = past_question(s, L"Alex", L"Berlin");
        EXPECT_EQ(offer.text, not_found);
        if (!offer) return {};
        PostMessageW(GetDlgItem(offer.handle, IDYES), BM_CLICK, 0, 0);
        for (int i = 0; i < 6000; ++i) {
            message_box next = current_box(s, offer.handle);
            if (next && !next.text.empty()) return next;
            if (late && !answers(s, 1000)) ++*late;
            if (each_round) each_round();
            Sleep(20);
        }
        return {};
    }

    // Presses OK and waits until the flow has ended (the button is enabled again).
    static void close_box(const session& s, const message_box& box) {
        EXPECT_TRUE(answer(box, IDOK));
        for (int i = 0; i < 600 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(20);
        EXPECT_TRUE(IsWindowEnabled(item(s, setup_id)));
    }

    // One row of a table: without the taskbar's record and the client of a row before, the test
    // variant opened with the stand-in tool and setting; the box after the download (none when
    // the window did not open).
    message_box download_afresh(session& s, const environment& setting) {
        DeleteFileW(record.c_str());
        remove_tree(fx.path(L"roaming"));
        if (!open(s, stand_in_tool(setting), test_variant())) {
            ADD_FAILURE() << "the window did not open";
            return {};
        }
        return download(s);
    }

    // After the flow: the button is cleared, the object released in its thread, and nothing
    // more arrives (the taskbar's thread has ended with the flow).
    void expect_gone_for_good() const {
        std::vector<event> after = events_of(record);
        EXPECT_EQ(last_state(after), static_cast<long long>(no_progress));
        EXPECT_TRUE(released(after)) << "the taskbar object was not released";
        Sleep(1000);
        EXPECT_EQ(events_of(record).size(), after.size()) << "calls after the flow had ended";
    }

    // A guided setup through the download offer, with the stand-in download tool writing
    // "finished" to the file after when it is about to end: the text of the box after the
    // download, the taskbar's record when that box was seen, the time from the tool's end to the
    // box (to_box) and from pressing its OK to the enabled button (to_idle), each as the driver
    // sees it, to within a round of its polling.
    struct outcome {
        std::wstring text;
        std::vector<event> at_box;
        ULONGLONG to_box = 0, to_idle = 0;
    };
    // The fields are emptied first, so that every flow types the same Funkname.
    outcome timed(const session& s, const std::wstring& after) {
        for (int id : {name_id, call_sign_id, location_id}) set_text(item(s, id), L"");
        DeleteFileW(after.c_str());
        auto tool_ended = [&] { return GetFileAttributesW(after.c_str()) != INVALID_FILE_ATTRIBUTES; };
        ULONGLONG tool_end = 0;
        message_box shown = download(s, nullptr, [&] {
            if (!tool_end && tool_ended()) tool_end = GetTickCount64();
        });
        ULONGLONG seen = GetTickCount64();
        outcome out;
        out.at_box = events_of(record);
        if (!shown) {
            ADD_FAILURE() << "no box after the download";
            return out;
        }
        out.text = shown.text;
        // A box that came within the round in which the tool ended.
        if (!tool_end && tool_ended()) tool_end = seen;
        EXPECT_NE(tool_end, 0u) << "the download tool did not end";
        out.to_box = tool_end ? seen - tool_end : 0;
        ULONGLONG pressed = GetTickCount64();
        EXPECT_TRUE(answer(shown, IDOK));
        for (int i = 0; i < 1500 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(20);
        out.to_idle = GetTickCount64() - pressed;
        EXPECT_TRUE(IsWindowEnabled(item(s, setup_id))) << "the window stayed busy";
        return out;
    }
};

}  // namespace

// The installer arriving in eight pieces over about five seconds: the main window's button shows
// it rising, at least once a second, up to the whole file; then the check (indeterminate), no
// progress of its own while the installer runs, and nothing once the client was started. The
// window answers all the while, and the download tool's writing in pieces was never refused.
TEST_F(Progress, DownloadRisesOnTheMainWindowsButtonAndEndsFull) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    const unsigned long long total = static_cast<unsigned long long>(size_of(stand_in(L"installer.exe")));
    // The installer stays until released, so that the button can be seen while it runs.
    const wchar_t* const hold_name = L"TavrelonProgressInstallerHold";
    HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, hold_name);
    ASSERT_TRUE(hold);
    session s;
    ASSERT_TRUE(open(s, stand_in_tool({{L"TAVRELON_CURL_PIECES", L"8"}, {L"TAVRELON_CURL_PACE", L"600"},
                                       {L"TAVRELON_INSTALLER_RECORD", fx.path(L"installer.txt")},
                                       {L"TAVRELON_INSTALLER_HOLD", hold_name}}),
                     test_variant()));
    int late = 0;
    std::vector<event> while_installing;
    bool installing = false;
    message_box done_box = download(s, &late, [&] {
        if (installing || lines_of(fx.path(L"installer.txt")).empty()) return;
        installing = true;
        Sleep(300);  // anything the assistant still had to tell would have arrived by now
        while_installing = events_of(record);
        SetEvent(hold);
    });
    SetEvent(hold);
    CloseHandle(hold);
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started) << "the download tool's writing was hindered";
    EXPECT_EQ(late, 0) << "the window did not answer within a second";
    ASSERT_TRUE(installing) << "the installer was not seen running";
    EXPECT_EQ(last_state(while_installing), static_cast<long long>(no_progress))
        << "the button shows progress while the installer runs";

    std::vector<event> events = events_of(record);
    ASSERT_FALSE(events.empty()) << "nothing reached the taskbar";
    EXPECT_EQ(events.front().name, "create");
    std::vector<const event*> values;
    for (const event& e : events) {
        EXPECT_TRUE(e.same_thread) << e.name << " from another thread than the object's";
        if (e.name == "SetProgressState" || e.name == "SetProgressValue")
            EXPECT_EQ(e.window, reinterpret_cast<unsigned long long>(s.window)) << e.name;
        if (e.name == "SetProgressValue") values.push_back(&e);
    }
    // Indeterminate before the first byte, normal while the bytes arrive, indeterminate for the
    // check, then nothing: for the installer and after.
    std::vector<unsigned long long> states;
    for (const event& e : events)
        if (e.name == "SetProgressState") states.push_back(e.a);
    EXPECT_EQ(states, (std::vector<unsigned long long>{indeterminate, normal, indeterminate, no_progress}));
    // Rising, against the expected size, at least once a second, ending full.
    ASSERT_GE(values.size(), 8u);
    std::size_t distinct = 1;
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i]->b, total);
        if (i == 0) continue;
        EXPECT_GE(values[i]->a, values[i - 1]->a) << "falling at " << i;
        EXPECT_LE(values[i]->ms - values[i - 1]->ms, 1000u) << "a gap before value " << i;
        if (values[i]->a != values[i - 1]->a) ++distinct;
    }
    EXPECT_GE(distinct, 6u) << "the pieces were not seen arriving";
    EXPECT_EQ(values.back()->a, total);
    EXPECT_TRUE(released(events)) << "the taskbar's thread was still there at the closing box";

    close_box(s, done_box);
    expect_gone_for_good();
    EXPECT_EQ(shut(s), 0u);
}

// Every failure once the download has begun: the button is red while the box is open and gone
// once it is closed.
TEST_F(Progress, FailuresAreRedWhileTheirBoxIsOpenAndGoneAfter) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    struct {
        environment setting;
        std::wstring text;
    } rows[] = {
        {{{L"TAVRELON_CURL_PIECES", L"3"}, {L"TAVRELON_CURL_PACE", L"300"}, {L"TAVRELON_CURL_EXIT", L"22"}},
         L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden."},
        {{{L"TAVRELON_CURL_FLIP", L"100"}}, L"Pr\u00fcfsumme stimmt nicht; Installation abgebrochen"},
        {{{L"TAVRELON_INSTALLER_EXIT", L"5"}}, L"Installer beendet mit Code 5"},
        {{{L"TAVRELON_INSTALLER_FOLDER", fx.path(L"odd place\\TS")}},
         L"TeamSpeak 3 konnte nach der Installation nicht eindeutig gefunden werden. "
         L"Bitte 'TS3 ausw\u00e4hlen' verwenden."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        session s;
        message_box warning = download_afresh(s, row.setting);
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning.text, row.text);
        std::vector<event> during = events_of(record);
        EXPECT_EQ(last_state(during), static_cast<long long>(error)) << "not red while the box is open";
        EXPECT_FALSE(released(during));
        close_box(s, warning);
        EXPECT_EQ(read(status_of(s)), unfinished);
        expect_gone_for_good();
        EXPECT_EQ(shut(s), 0u);
    }
}

// A taskbar that answers slowly (300 ms a call, as a busy Explorer may) still has the button red
// before a failure's box opens, and cleared, its object released, before the closing box: each
// of those orders is acknowledged, and the flow goes on only once the taskbar has carried it out.
// (With a taskbar that answers at once, the taskbar's thread always wins the race, so only a
// slow one shows that the flow waits.) The stand-in records each call when it answers.
TEST_F(Progress, SlowTaskbarIsRedBeforeTheBoxAndClearedBeforeTheClosingBox) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    struct {
        environment setting;
        std::wstring text;
        long long state;  // the last state the taskbar had when the box opened
        bool released;
    } rows[] = {
        {{{L"TAVRELON_CURL_PIECES", L"3"}, {L"TAVRELON_CURL_PACE", L"300"}, {L"TAVRELON_CURL_EXIT", L"22"}},
         L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden.",
         static_cast<long long>(error), false},
        {{{L"TAVRELON_CURL_PIECES", L"3"}, {L"TAVRELON_CURL_PACE", L"300"}}, started,
         static_cast<long long>(no_progress), true},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(utf8(row.text));
        row.setting.push_back({L"TAVRELON_TASKBAR_PACE", L"300"});
        session s;
        message_box shown = download_afresh(s, row.setting);
        ASSERT_TRUE(shown);
        std::vector<event> at_the_box = events_of(record);
        EXPECT_EQ(shown.text, row.text);
        EXPECT_EQ(last_state(at_the_box), row.state) << "the taskbar had not carried it out yet";
        EXPECT_EQ(released(at_the_box), row.released);
        close_box(s, shown);
        expect_gone_for_good();
        EXPECT_EQ(shut(s), 0u);
    }
}

// When Explorer starts again it makes the window's button anew and sends the window the
// registered message "TaskbarButtonCreated"; here the test sends it while the bytes arrive. The
// old taskbar object goes, a new one is made and initialised on the same thread, and the button's
// state is shown to it again before anything else; the flow ends as always.
TEST_F(Progress, TaskbarButtonMadeAnewGetsANewObjectAndTheStateAgain) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    const UINT made_anew = RegisterWindowMessageW(L"TaskbarButtonCreated");
    ASSERT_NE(made_anew, 0u);
    session s;
    ASSERT_TRUE(open(s, stand_in_tool({{L"TAVRELON_CURL_PIECES", L"8"}, {L"TAVRELON_CURL_PACE", L"600"}}),
                     test_variant()));
    std::size_t sent_after = 0;  // events recorded when the message was sent
    message_box done_box = download(s, nullptr, [&] {
        if (sent_after) return;
        std::vector<event> so_far = events_of(record);
        for (const event& e : so_far)
            if (e.name == "SetProgressValue") {
                sent_after = so_far.size();
                PostMessageW(s.window, made_anew, 0, 0);
                return;
            }
    });
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started);
    ASSERT_GT(sent_after, 0u) << "no progress was seen before the download ended";
    std::vector<event> events = events_of(record);
    std::vector<std::size_t> creates;
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(events[i].same_thread) << events[i].name << " from another thread than the object's";
        if (events[i].name == "create") creates.push_back(i);
    }
    ASSERT_EQ(creates.size(), 2u) << "the object was not made anew";
    std::size_t second = creates[1];
    EXPECT_GE(second, sent_after);
    EXPECT_EQ(events[second - 1].name, "release") << "the old object was not released first";
    ASSERT_GT(events.size(), second + 3);
    EXPECT_EQ(events[second + 1].name, "HrInit");
    EXPECT_EQ(events[second + 2].name, "SetProgressState");
    EXPECT_EQ(events[second + 2].a, normal) << "the state shown again";
    EXPECT_EQ(events[second + 3].name, "SetProgressValue");
    EXPECT_TRUE(released(events));
    close_box(s, done_box);
    expect_gone_for_good();
    EXPECT_EQ(shut(s), 0u);
}

// A taskbar that hangs (each of its calls waits until the test lets it go) keeps the first
// flow's taskbar thread past its quit order. The flow still ends, and the next flow shows no
// progress at all rather than start a second thread beside the first; once the taskbar answers
// again, the first thread clears the button, releases its object and ends.
TEST_F(Progress, HangingTaskbarsThreadIsKeptAndTheNextFlowShowsNoProgress) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    const wchar_t* const hang_name = L"TavrelonTaskbarHang";
    HANDLE hang = CreateEventW(nullptr, TRUE, FALSE, hang_name);
    ASSERT_TRUE(hang);
    const std::wstring failed =
        L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden.";
    session s;
    ASSERT_TRUE(open(s, stand_in_tool({{L"TAVRELON_CURL_EXIT", L"22"}, {L"TAVRELON_TASKBAR_HOLD", hang_name}}),
                     test_variant()));
    message_box first = download(s);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.text, failed);
    close_box(s, first);
    message_box second = download(s);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.text, failed);
    std::vector<event> while_hanging = events_of(record);
    SetEvent(hang);
    int creates = 0;
    for (const event& e : while_hanging) creates += e.name == "create";
    EXPECT_EQ(creates, 1) << "a second taskbar thread was started beside the first";
    for (int i = 0; i < 3000 && !released(events_of(record)); ++i) Sleep(20);
    std::vector<event> after = events_of(record);
    EXPECT_TRUE(released(after)) << "the first thread did not end once the taskbar answered";
    EXPECT_EQ(last_state(after), static_cast<long long>(no_progress));
    close_box(s, second);
    CloseHandle(hang);
    EXPECT_EQ(shut(s), 0u);
}

// A taskbar that stops answering (its every call waits until the test lets it go, as when Explorer
// hangs) costs the member one wait of the assistant's patience at most: the first order that finds
// no answer in time has the flow take the taskbar for gone, and no later order of that flow waits.
// A flow whose every order waited its whole patience (the settle, for a wrong file the check, the
// red state and, after the box, the quit) takes three or four patiences over the two stretches
// timed here, from the download tool's end to the failure's box and from that box's OK to the
// enabled button; the bound for both together is two patiences, one above a single wait and one
// below three. The stand-in's record shows the hang from inside: the flow's first call arrived and
// stays held, and nothing came after it. The next flow in the same window, started at once while
// the first thread still hangs, runs without progress and without any wait (in the second row it
// installs and starts the client, and the shell start joins COM on the task's thread beside the
// hung apartment), and closing the window then ends the process with the taskbar still hanging.
TEST_F(Progress, HangingTaskbarCostsOneWaitAndTheWindowStaysUsable) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    const wchar_t* const hang_name = L"TavrelonTaskbarStopsAnswering";
    const std::wstring source = fx.path(L"source.exe"), after = fx.path(L"after.txt");
    const std::wstring refused =
        L"Download fehlgeschlagen: exit status 22. Bitte bei Bedarf die manuelle Einrichtung verwenden.";
    const std::wstring wrong_digest = L"Pr\u00fcfsumme stimmt nicht; Installation abgebrochen";
    struct {
        const char* name;
        environment setting;
        std::wstring first_file;     // what the download tool delivers in the first flow
        std::wstring first, second;  // the box after the download in the first and second flow
    } rows[] = {
        {"refused: the orders are the settle, the red state and the quit", {{L"TAVRELON_CURL_EXIT", L"22"}},
         stand_in(L"installer.exe"), refused, refused},
        {"wrong file: the orders are the settle, the check, the red state and the quit", {},
         stand_in(L"client3.exe"), wrong_digest, started},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DeleteFileW(record.c_str());
        remove_tree(fx.path(L"roaming"));
        ASSERT_TRUE(CopyFileW(row.first_file.c_str(), source.c_str(), FALSE));
        environment setting = row.setting;
        setting.push_back({L"TAVRELON_CURL_SOURCE", source});
        setting.push_back({L"TAVRELON_CURL_AFTER", after});
        setting.push_back({L"TAVRELON_TASKBAR_HOLD", hang_name});
        hold hang(hang_name);  // goes after the session: the assistant has ended by then
        ASSERT_TRUE(hang.event);
        session s;
        ASSERT_TRUE(open(s, stand_in_tool(setting), test_variant()));

        outcome first = timed(s, after);
        EXPECT_EQ(first.text, row.first);
        EXPECT_EQ(names(first.at_box), (std::vector<std::string>{"create", "HrInit", "SetProgressState.held"}))
            << "not the flow's first call held, and nothing after it";
        EXPECT_LT(first.to_box + first.to_idle, 2 * patience)
            << "from the tool's end to the box " << first.to_box << " ms, from its OK to idle "
            << first.to_idle << " ms";
        EXPECT_LT(first.to_idle, patience / 2) << "the window was not idle at once after the box";
        EXPECT_EQ(read(status_of(s)), unfinished);

        // The next flow downloads the right installer (the tool of the first row still refuses it).
        ASSERT_TRUE(CopyFileW(stand_in(L"installer.exe").c_str(), source.c_str(), FALSE));
        outcome second = timed(s, after);
        EXPECT_EQ(second.text, row.second);
        EXPECT_LT(second.to_box + second.to_idle, patience / 2)
            << "the next flow waited: to the box " << second.to_box << " ms, to idle " << second.to_idle
            << " ms";
        EXPECT_EQ(read(status_of(s)), row.second == started ? opened : unfinished);
        if (row.second == started) expect_roaming_client_started(fx, L"tmp");

        EXPECT_EQ(shut(s), 0u) << "closing the window did not end the process";
        EXPECT_EQ(names(events_of(record)), names(first.at_box))
            << "the taskbar was told more, or a second object was made, while it hung";
    }
}

// A declined download shows no bar: the taskbar is never even asked.
TEST_F(Progress, DeclinedDownloadShowsNoBar) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    session s;
    ASSERT_TRUE(open(s, stand_in_tool(), test_variant()));
    message_box offer = past_question(s, L"Alex", L"Berlin");
    ASSERT_EQ(offer.text, not_found);
    ASSERT_TRUE(answer(offer, IDNO));
    message_box warning = wait_box(s);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning.text, declined);
    close_box(s, warning);
    EXPECT_TRUE(events_of(record).empty()) << "the taskbar was told something";
    EXPECT_EQ(shut(s), 0u);
}

// Where the taskbar list cannot be made (its server is missing), the download and installation
// go as before, with the same status texts and boxes.
TEST_F(Progress, FlowUnchangedWithoutATaskbar) {
    registration taskbar(fx.path(L"no such folder\\taskbar.dll"));
    session s;
    ASSERT_TRUE(open(s, stand_in_tool({{L"TAVRELON_CURL_PIECES", L"3"}, {L"TAVRELON_CURL_PACE", L"300"}}),
                     test_variant()));
    message_box done_box = download(s);
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started);
    EXPECT_EQ(read(status_of(s)), opened);
    close_box(s, done_box);
    EXPECT_FALSE(current_box(s));
    EXPECT_EQ(wait_lines(fx.path(L"record.txt"), 2).size(), 2u) << "the installed client did not start";
    EXPECT_EQ(entries(fx.path(L"tmp")), 0);
    EXPECT_EQ(shut(s), 0u);
}

// Through the real download tool from the loopback HTTPS server: the button ends full, and is gone
// before the closing box opens.
TEST_F(Progress, RealDownloadEndsFullAndGoneBeforeTheClosingBox) {
    registration taskbar(build_path(L"fixtures\\taskbar.dll"));
    ASSERT_TRUE(serve("whole")) << "the HTTPS test server did not take up its mode";
    CreateDirectoryW(fx.path(L"bridge").c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(build_path(L"fixtures\\bridge\\curl.exe").c_str(), system_tool().c_str(), FALSE));
    session s;
    ASSERT_TRUE(open(s, env(bridge_environment(fx.path(L"bridge"))), build_path(L"tavrelon-ts3-local.exe")));
    message_box done_box = download(s);
    ASSERT_TRUE(done_box);
    EXPECT_EQ(done_box.text, started);
    std::vector<event> events = events_of(record);
    const unsigned long long total = static_cast<unsigned long long>(size_of(stand_in(L"installer.exe")));
    const event* last_value = nullptr;
    for (const event& e : events)
        if (e.name == "SetProgressValue") last_value = &e;
    ASSERT_TRUE(last_value) << "no value reached the taskbar";
    EXPECT_EQ(last_value->a, total);
    EXPECT_EQ(last_value->b, total);
    EXPECT_EQ(last_state(events), static_cast<long long>(no_progress));
    EXPECT_TRUE(released(events));
    close_box(s, done_box);
    expect_gone_for_good();
    EXPECT_EQ(shut(s), 0u);
}
