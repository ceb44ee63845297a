// The window-system layer against the real Windows calls (under Wine): the run-time caller, the
// UTF-16 buffers handed to the system, reading a real EDIT control and creating controls.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "ui/calls.h"
#include "ui/unicode.h"
#include "ui/window.h"

namespace {

// The UTF-16 form of a UTF-8 text as the system itself converts it.
std::wstring system_wide(const std::string& utf8) {
    if (utf8.empty()) return L"";
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out.data(), n);
    return out;
}

std::string system_narrow(const std::wstring& units) {
    if (units.empty()) return "";
    int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), nullptr,
                                0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// The default GUI font, asked of gdi32 directly (the test does not link it).
HGDIOBJ default_gui_font() {
    HMODULE gdi = LoadLibraryW(L"gdi32.dll");
    auto stock = reinterpret_cast<HGDIOBJ(WINAPI*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(gdi, "GetStockObject")));
    return stock(DEFAULT_GUI_FONT);
}

// A hidden top-level window that stands in for the main window as the parent of controls.
HWND host() {
    if (!window) {
        window = CreateWindowExW(0, L"STATIC", L"Tavrelon test host", WS_OVERLAPPEDWINDOW, 10, 10,
                                 530, 365, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    return window;
}

// A control's position and size in its parent's client coordinates.
RECT placement(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring window_text(HWND handle) {
    int n = GetWindowTextLengthW(handle);
    std::wstring out(n + 1, L'\0');
    out.resize(GetWindowTextW(handle, out.data(), n + 1));
    return out;
}

// 300 UTF-16 units of varied content, so that the length and the position of a cut both show.
std::wstring numbered(int units) {
    std::wstring out;
    for (int i = 0; out.size() < static_cast<std::size_t>(units); ++i) out += L"\u00fc" + std::to_wstring(i) + L"-";
    out.resize(units);
    return out;
}

// Create-time data seen by the probe window class, to prove the twelfth argument arrived.
void* probe_param;
LRESULT CALLBACK probe_proc(HWND handle, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE)
        probe_param = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
    return DefWindowProcW(handle, message, wparam, lparam);
}

}  // namespace

TEST(P, RefusesTextWithNulAndRecordsTheNull) {
    for (const std::string& text : {std::string("a\0b", 3), std::string(1, '\0'),
                                    std::string("Alex\0", 5)}) {
        std::size_t before;
        {
            std::lock_guard<std::mutex> lock(guard);
            before = keep.size();
        }
        EXPECT_EQ(p(text), nullptr);
        std::lock_guard<std::mutex> lock(guard);
        ASSERT_EQ(keep.size(), before + 1);
        EXPECT_EQ(keep.back().get(), nullptr);
    }
}

TEST(P, ConvertsLikeTheSystem) {
    const std::string texts[] = {
        "", "Alex", "J\u00fcrgen M\u00fcller-L\u00fcdenscheid", "Tavrelon \u2013 TeamSpeak 3",
        "TeamSpeak 3 wird gesucht \u2026", "\U0001F600", "Funk \U0001F4FB und \u4e2d\u6587",
        "\U0010FFFF", "Zeile eins\nZeile zwei\tTab", "C:\\Program Files\\TeamSpeak 3 Client",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const wchar_t* converted = p(text);
        ASSERT_NE(converted, nullptr);
        EXPECT_EQ(std::wstring(converted), system_wide(text));
        std::lock_guard<std::mutex> lock(guard);
        EXPECT_EQ(keep.back().get(), converted);
    }
    // An emoji is one surrogate pair.
    const wchar_t* emoji = p("\U0001F600");
    EXPECT_EQ(std::wcslen(emoji), 2u);
    EXPECT_EQ(emoji[0], 0xD83D);
    EXPECT_EQ(emoji[1], 0xDE00);
}

TEST(P, BuffersStayValidWhileManyThreadsAdd) {
    const std::string first = "erster Text \u00fc\U0001F600";
    const wchar_t* kept = p(first);
    std::size_t before;
    {
        std::lock_guard<std::mutex> lock(guard);
        before = keep.size();
    }
    constexpr int threads = 8, each = 400;
    std::vector<std::vector<const wchar_t*>> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &results] {
            for (int i = 0; i < each; ++i)
                results[t].push_back(p("Faden " + std::to_string(t) + " Nr. " + std::to_string(i) +
                                       " \u00e4\u00f6\u00fc"));
        });
    }
    for (auto& w : workers) w.join();
    {
        std::lock_guard<std::mutex> lock(guard);
        EXPECT_EQ(keep.size(), before + threads * each);
    }
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < each; ++i)
            ASSERT_EQ(std::wstring(results[t][i]),
                      system_wide("Faden " + std::to_string(t) + " Nr. " + std::to_string(i) +
                                  " \u00e4\u00f6\u00fc"));
    // The first buffer did not move while the list grew.
    EXPECT_EQ(std::wstring(kept), system_wide(first));
}

TEST(Get, ReadsARealEditField) {
    ASSERT_NE(host(), nullptr);
    // A field as the main window makes it: bordered, tab stop, horizontal scrolling, 64 units.
    HWND field = child("EDIT", "", 0x00810080, 20, 72, 470, 28, 10);
    ASSERT_NE(field, nullptr);
    SendMessageW(field, EM_SETLIMITTEXT, 64, 0);

    std::wstring sixty_four = L"J\u00fcrgen \U0001F600 " + numbered(64);
    sixty_four.resize(64);
    std::wstring three_hundred = numbered(300);
    std::wstring cut_pair = std::wstring(254, L'x') + L"\U0001F600";  // the pair spans 255/256

    struct Case { std::wstring set; std::string expected; } cases[] = {
        // 300 units read as their first 255.
        {three_hundred, system_narrow(three_hundred.substr(0, 255))},
        // 64 units (the field's limit) read whole.
        {sixty_four, system_narrow(sixty_four)},
        // Only blanks, tabs and ideographic spaces read as empty.
        {L"   \t \u3000\t\u3000  ", ""},
        {L"\u00a0\u2003\u202f", ""},
        // White space goes at the ends only.
        {L" \t Alex  DL1ABC\u3000", "Alex  DL1ABC"},
        // Unpaired surrogates become U+FFFD.
        {std::wstring{L'a', wchar_t(0xD800), L'b'}, "a\uFFFDb"},
        {std::wstring{wchar_t(0xDC00)}, "\uFFFD"},
        {std::wstring{L'K', wchar_t(0xDE00), wchar_t(0xD83D)}, "K\uFFFD\uFFFD"},
        // A pair cut by the 255-unit limit leaves its high half alone.
        {cut_pair, std::string(254, 'x') + "\uFFFD"},
        // Emoji and umlauts arrive as UTF-8.
        {L"\U0001F600 K\u00f6ln", "\U0001F600 K\u00f6ln"},
        {L"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(system_narrow(c.set));
        ASSERT_TRUE(SetWindowTextW(field, c.set.c_str()));
        ASSERT_EQ(window_text(field), c.set);  // the control holds exactly what was set
        EXPECT_EQ(get(field), c.expected);
    }

    // text sets what get reads back.
    text(field, "K\u00f6ln \u2013 S\u00fcd \U0001F600");
    EXPECT_EQ(window_text(field), L"K\u00f6ln \u2013 S\u00fcd \U0001F600");
    EXPECT_EQ(get(field), "K\u00f6ln \u2013 S\u00fcd \U0001F600");
    DestroyWindow(field);
}

// An environment variable comes back whole in UTF-8 at every length: around the first buffer's
// size of MAX_PATH + 1 units, far above it (a deep profile folder), up to the longest value the
// system holds, and with letters outside every ANSI code page. An unset or empty one is "".
TEST(Variable, ValuesOfEveryLengthComeBackWhole) {
    const std::wstring piece = L"J\u00fcrgen \u0141ukasz \u674e\\";  // 16 units
    for (std::size_t length : {1u, 259u, 260u, 261u, 262u, 1000u, 32766u}) {
        std::wstring value;
        while (value.size() < length) value += piece;
        value.resize(length);
        SCOPED_TRACE(length);
        ASSERT_TRUE(SetEnvironmentVariableW(L"TAVRELON_LONG", value.c_str()));
        EXPECT_EQ(variable(L"TAVRELON_LONG"), system_narrow(value));
    }
    SetEnvironmentVariableW(L"TAVRELON_LONG", L"");
    EXPECT_EQ(variable(L"TAVRELON_LONG"), "");
    SetEnvironmentVariableW(L"TAVRELON_LONG", nullptr);
    EXPECT_EQ(variable(L"TAVRELON_LONG"), "");
}

TEST(Address, MissingFunctionOrLibraryAnswersZeroAndTheProcessGoesOn) {
    EXPECT_EQ(address("user32.dll", "NoSuchFunctionW"), 0u);
    EXPECT_EQ(address("user32.dll", "NoSuchFunctionW"), 0u);  // asked again
    EXPECT_EQ(address("tavrelon-no-such-library.dll", "GetWindowTextW"), 0u);
    EXPECT_EQ(address("tavrelon-no-such-library.dll", "GetWindowTextW"), 0u);

    // Present on current Windows, missing on Wine 8 and older Windows: either answer is fine,
    // but a present one must be the real function.
    word temp2 = address("kernel32.dll", "GetTempPath2W");
    if (temp2) {
        EXPECT_EQ(temp2, reinterpret_cast<word>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                               "GetTempPath2W")));
    }
    word temp = address("kernel32.dll", "GetTempPathW");
    EXPECT_EQ(temp, reinterpret_cast<word>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                          "GetTempPathW")));

    // After those lookups, calls still work.
    EXPECT_EQ(call("user32.dll", "GetDesktopWindow"), reinterpret_cast<word>(GetDesktopWindow()));
}

namespace {

// Fails the test unless the function lies in the library of that name in the system folder.
void from_system_folder(word f, const wchar_t* library) {
    ASSERT_NE(f, 0u);
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<const wchar_t*>(f), &module));
    wchar_t path[MAX_PATH], system[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(module, path, MAX_PATH), 0u);
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    std::wstring expected = std::wstring(system, n) + L"\\" + library;
    EXPECT_EQ(_wcsicmp(path, expected.c_str()), 0) << system_narrow(path);
}

}  // namespace

TEST(Address, LibrariesComeFromTheSystemDirectory) {
    // version.dll is not linked into this test, so the lookup loads it.
    from_system_folder(address("version.dll", "GetFileVersionInfoSizeW"), L"version.dll");
}

// A library that is not loaded yet is looked up in the system folder only, also in a program
// that has not restricted the system's own search: a planted copy beside the program is never
// loaded. This test runs a copy of its own program from a folder that holds such a plant, with
// Wine's per-program setting that takes a DLL file before the built-in one (as Windows takes the
// first one on its search path); the copy runs only this test, in the role its environment names.
// A second copy loads the library by its bare name, the careless way, and picks up the plant:
// so an absent marker means something.
TEST(Address, PlantBesideTheProgramIsNeverLoaded) {
    wchar_t role[16] = {};
    if (GetEnvironmentVariableW(L"TAVRELON_PLANT_ROLE", role, 16)) {
        if (std::wstring(role) == L"bare") {
            EXPECT_NE(LoadLibraryW(L"bcrypt.dll"), nullptr);
        } else {
            // Not loaded yet: the lookup below loads it.
            ASSERT_EQ(GetModuleHandleW(L"bcrypt.dll"), nullptr);
            from_system_folder(address("bcrypt.dll", "BCryptGenRandom"), L"bcrypt.dll");
        }
        return;
    }

    wchar_t temp[MAX_PATH + 1], self[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    const std::wstring folder = std::wstring(temp) + L"tavrelon plant " + std::to_wstring(GetCurrentProcessId());
    const std::wstring markers = folder + L"\\markers", probe = folder + L"\\calls-probe.exe";
    const std::wstring marker = markers + L"\\bcrypt.dll.loaded";
    const std::wstring plant = system_wide(TAVRELON_BUILD) + L"\\fixtures\\planted\\bcrypt.dll";
    const std::wstring key = L"Software\\Wine\\AppDefaults\\calls-probe.exe";
    // Everything the test makes goes again on every way out, a failed assertion's included.
    struct cleanup {
        const std::wstring &folder, &markers, &marker, &probe, &key;
        ~cleanup() {
            SetEnvironmentVariableW(L"TAVRELON_PLANT_ROLE", nullptr);
            SetEnvironmentVariableW(L"TAVRELON_MARKER_DIR", nullptr);
            RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
            for (const std::wstring& file : {marker, probe, folder + L"\\bcrypt.dll"})
                DeleteFileW(file.c_str());
            RemoveDirectoryW(markers.c_str());
            RemoveDirectoryW(folder.c_str());
        }
    } gone{folder, markers, marker, probe, key};
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(markers.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(self, probe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(plant.c_str(), (folder + L"\\bcrypt.dll").c_str(), FALSE));
    HKEY overrides;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &overrides, nullptr),
              ERROR_SUCCESS);
    const wchar_t order[] = L"native,builtin";
    RegSetValueExW(overrides, L"bcrypt", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
    RegCloseKey(overrides);
    SetEnvironmentVariableW(L"TAVRELON_MARKER_DIR", markers.c_str());

    struct {
        const wchar_t* role;
        bool planted_loaded;
    } rows[] = {{L"lookup", false}, {L"bare", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(system_narrow(row.role));
        DeleteFileW(marker.c_str());
        SetEnvironmentVariableW(L"TAVRELON_PLANT_ROLE", row.role);
        std::wstring command = L"\"" + probe + L"\" --gtest_filter=Address.PlantBesideTheProgramIsNeverLoaded";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessW(probe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.c_str(), &si, &pi));
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES, row.planted_loaded);
    }

}

TEST(Call, MissingFunctionEndsTheProcess) {
    EXPECT_EXIT(call("user32.dll", "NoSuchFunctionW", 1, 2), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(call("tavrelon-no-such-library.dll", "Anything"), ::testing::ExitedWithCode(1), "");
}

TEST(Call, ResultsAndArgumentsAreWholeMachineWords) {
    EXPECT_EQ(call("kernel32.dll", "GetCurrentProcessId"), GetCurrentProcessId());
    EXPECT_EQ(call("kernel32.dll", "GetModuleHandleW", nullptr),
              reinterpret_cast<word>(GetModuleHandleW(nullptr)));
    ASSERT_NE(host(), nullptr);
    // A value that needs all 64 bits goes in and comes back out.
    const LONG_PTR big = static_cast<LONG_PTR>(0x123456789ABCDEF0ull);
    call("user32.dll", "SetWindowLongPtrW", window, GWLP_USERDATA, big);
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), big);
    EXPECT_EQ(call("user32.dll", "GetWindowLongPtrW", window, GWLP_USERDATA), static_cast<word>(big));
}

TEST(Call, TwelveArgumentsReachCreateWindowEx) {
    HWND parent = host();
    ASSERT_NE(parent, nullptr);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"TavrelonCallProbe";
    ASSERT_NE(RegisterClassExW(&wc), 0);

    int marker = 0;
    probe_param = nullptr;
    // Arguments 5 to 12 travel on the stack; x is negative to catch a lost sign.
    HWND probe = reinterpret_cast<HWND>(call(
        "user32.dll", "CreateWindowExW", WS_EX_NOPARENTNOTIFY, L"TavrelonCallProbe",
        L"Sonde \u00fc", WS_CHILD | WS_VISIBLE | WS_TABSTOP, -7, 11, 123, 45, parent,
        reinterpret_cast<HMENU>(4321), instance, &marker));
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(GetWindowLongPtrW(probe, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY);
    EXPECT_EQ(window_text(probe), L"Sonde \u00fc");
    EXPECT_EQ(GetWindowLongPtrW(probe, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_TABSTOP),
              WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    RECT r = placement(probe);
    EXPECT_EQ(r.left, -7);
    EXPECT_EQ(r.top, 11);
    EXPECT_EQ(r.right - r.left, 123);
    EXPECT_EQ(r.bottom - r.top, 45);
    EXPECT_EQ(GetParent(probe), parent);
    EXPECT_EQ(GetDlgCtrlID(probe), 4321);
    EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(probe, GWLP_HINSTANCE)), instance);
    EXPECT_EQ(probe_param, &marker);
    DestroyWindow(probe);
}

TEST(Child, ControlsInTheDefaultGuiFontWithTheGivenStyle) {
    ASSERT_NE(host(), nullptr);
    HGDIOBJ font = default_gui_font();
    ASSERT_NE(font, nullptr);
    struct Case {
        const char* cls;
        std::string caption;
        DWORD style;
        int x, y, width, height, id;
    } cases[] = {
        {"STATIC", "Einmal einrichten \u2013 danach direkt TeamSpeak 3 nutzen.", 0, 20, 16, 480, 25, 0},
        {"EDIT", "", 0x00810080, 20, 72, 470, 28, 10},
        {"BUTTON", "TeamSpeak 3 einrichten", 0x00010000, 20, 235, 300, 40, 100},
        {"BUTTON", "TS3 ausw\u00e4hlen", 0x00010000, 330, 235, 160, 40, 101},
        {"STATIC", "Keine Anmeldung auf der Webseite n\u00f6tig.", SS_CENTER, 20, 285, 470, 36, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + c.caption);
        HWND control = child(c.cls, c.caption, c.style, c.x, c.y, c.width, c.height, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)), font);
        DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
        // An EDIT control takes WS_BORDER out of its style and draws the thin border itself;
        // every other bit stays.
        DWORD wanted = WS_CHILD | WS_VISIBLE | c.style;
        if (std::string(c.cls) == "EDIT") wanted &= ~static_cast<DWORD>(WS_BORDER);
        EXPECT_EQ(style & wanted, wanted) << std::hex << style;
        EXPECT_EQ(GetParent(control), window);
        EXPECT_EQ(GetDlgCtrlID(control), c.id);
        EXPECT_EQ(window_text(control), system_wide(c.caption));
        RECT r = placement(control);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        DestroyWindow(control);
    }
    // A class that does not exist gives a zero handle and nothing else happens.
    EXPECT_EQ(child("TavrelonNoSuchClass", "x", 0, 0, 0, 10, 10, 7), nullptr);
}

// A library that takes long to load keeps no other thread waiting for a function already found.
// The slow fixture library (tests/fixtures/slow.cpp), placed in the system directory of the test
// prefix, waits inside its initialisation until this test releases it; one thread loads it
// through the lookup, and meanwhile another thread asks for a function found before. That answer
// must come while the library is still being initialised: the test releases the library only
// after it has the answer, and a lookup that waited for the load would get its answer only once
// the library gave up waiting (marked by its event TavrelonSlowGaveUp).
TEST(Address, ACachedAnswerDoesNotWaitForALibraryThatLoads) {
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring placed = std::wstring(system, n) + L"\\tavrelon-slow.dll";
    const std::wstring source = system_wide(TAVRELON_BUILD) + L"\\fixtures\\slow.dll";
    // A copy of an earlier run may still be there; it is the same file.
    CopyFileW(source.c_str(), placed.c_str(), FALSE);
    ASSERT_NE(GetFileAttributesW(placed.c_str()), INVALID_FILE_ATTRIBUTES);
    HANDLE loading = CreateEventW(nullptr, TRUE, FALSE, L"TavrelonSlowLoading");
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, L"TavrelonSlowRelease");
    HANDLE gave_up = CreateEventW(nullptr, TRUE, FALSE, L"TavrelonSlowGaveUp");
    ASSERT_TRUE(loading && release && gave_up);

    word found_before = address("kernel32.dll", "GetTickCount");
    ASSERT_NE(found_before, 0u);
    // Both threads exist before the load begins, and the asker's answer is awaited through an
    // event, not its end: a thread that starts or ends while a library is being initialised
    // waits for the system's loader.
    word answer = 0;
    bool while_loading = false;
    HANDLE answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(answered);
    std::thread asker([&] {
        if (WaitForSingleObject(loading, 120000) == WAIT_OBJECT_0) {
            answer = address("kernel32.dll", "GetTickCount");
            while_loading = WaitForSingleObject(gave_up, 0) == WAIT_TIMEOUT;
        }
        SetEvent(answered);
    });
    word slow = 0;
    std::thread loader([&] { slow = address("tavrelon-slow.dll", "tavrelon_slow"); });
    WaitForSingleObject(answered, INFINITE);
    SetEvent(release);
    asker.join();
    loader.join();
    EXPECT_EQ(answer, found_before);
    EXPECT_TRUE(while_loading) << "the answer waited for the library's initialisation";
    EXPECT_NE(slow, 0u) << "the slow library was not loaded";
    EXPECT_EQ(WaitForSingleObject(gave_up, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    for (HANDLE event : {loading, release, gave_up, answered}) CloseHandle(event);
}
