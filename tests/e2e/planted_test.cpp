// Planted DLLs: marker copies of system libraries lie beside a copy of the assistant and in its
// working folder; each leaves a marker file when loaded. Four are libraries the assistant loads
// itself (version.dll, comdlg32.dll, shell32.dll, bcrypt.dll); four are libraries that the system
// may load by bare name on its behalf after it has started (uxtheme.dll, which the window system
// loads for theming, and propsys.dll, windowscodecs.dll and oleaut32.dll, which the file dialog
// and the shell pull in). A recognition through the link handler, a manual selection and a
// download with installation run to their end; no marker may appear, because the assistant
// reaches its own libraries from the system folder only and restricts the system's default search
// to the system folder as its first step.
//
// Under Wine, the per-program setting HKCU\Software\Wine\AppDefaults\<exe>\DllOverrides with
// "native,builtin" for these names makes Wine take a DLL file it finds before its own built-in
// one, which is what Windows does with a DLL found first on the search path. The first test shows
// with a careless program (LoadLibraryW with a bare name) that every plant is then picked up, so an
// empty marker folder afterwards means something. Windows ignores the key. Not in the list: ole32,
// which Wine's input-method library loads through a delayed import that ignores the default
// search (a planted copy is loaded under Wine even so); on Windows it is one of the known DLLs
// that only ever come from the system folder.
#include <gtest/gtest.h>

#include "drive.h"

#include <cwchar>
#include <iterator>

namespace {

const wchar_t* const libraries[] = {L"version.dll",  L"comdlg32.dll", L"shell32.dll",
                                    L"bcrypt.dll",   L"uxtheme.dll",  L"propsys.dll",
                                    L"windowscodecs.dll", L"oleaut32.dll"};
const wchar_t* const programs[] = {L"tavrelon-ts3-test.exe", L"naive.exe"};
const std::wstring started_head = L"TeamSpeak 3 wurde gestartet.";

std::string joined(const std::vector<std::wstring>& names) {
    std::string out;
    for (const std::wstring& name : names) out += utf8(name) + " ";
    return out;
}

class Planted : public testing::Test {
protected:
    folder_fixture fx{L"planted " + test_name()};
    std::wstring assistant, app, work, markers;
    std::wstring system_curl;  // the stand-in download tool, when a test placed one
    wchar_t previous[MAX_PATH] = {};

    void SetUp() override {
        remove_handler();
        prefer_files(true);
        assistant = fx.put(L"app\\tavrelon-ts3-test.exe", build_path(L"tavrelon-ts3-test.exe"));
        app = fx.path(L"app");
        work = fx.path(L"work");
        markers = fx.path(L"markers");
        for (const wchar_t* library : libraries) {
            fx.put(std::wstring(L"app\\") + library, build_path(L"fixtures\\planted\\") + library);
            fx.put(std::wstring(L"work\\") + library, build_path(L"fixtures\\planted\\") + library);
        }
        for (const wchar_t* name : {L"markers", L"tmp", L"local", L"roaming", L"pf"})
            CreateDirectoryW(fx.path(name).c_str(), nullptr);
        // The assistant inherits this working folder from the driver.
        GetCurrentDirectoryW(MAX_PATH, previous);
        ASSERT_TRUE(SetCurrentDirectoryW(work.c_str()));
    }

    void TearDown() override {
        SetCurrentDirectoryW(previous);
        prefer_files(false);
        remove_handler();
        if (!system_curl.empty()) DeleteFileW(system_curl.c_str());
    }

    // Wine's per-program DLL overrides for the assistant's copy and the careless program: a DLL
    // file before the built-in one (on), or Wine's defaults again (off).
    static void prefer_files(bool on) {
        for (const wchar_t* program : programs) {
            std::wstring key = std::wstring(L"Software\\Wine\\AppDefaults\\") + program;
            RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
            if (!on) continue;
            HKEY overrides;
            if (RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &overrides, nullptr) != ERROR_SUCCESS)
                continue;
            const wchar_t order[] = L"native,builtin";
            for (const wchar_t* library : libraries) {
                std::wstring name(library, wcslen(library) - 4);  // without ".dll"
                RegSetValueExW(overrides, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                               sizeof order);
            }
            RegCloseKey(overrides);
        }
    }

    environment env() const {
        return searched({fx.path(L"pf"), fx.path(L"pf"), fx.path(L"pf"), fx.path(L"local"),
                         fx.path(L"roaming")},
                        {{L"TAVRELON_MARKER_DIR", markers},
                         {L"TAVRELON_CLIENT_RECORD", fx.path(L"record.txt")},
                         {L"TMP", fx.path(L"tmp")},
                         {L"TEMP", fx.path(L"tmp")}});
    }

    // The client the stand-in recorded as started: its command line's first line (waits for it).
    std::string recorded() const {
        std::vector<std::string> record;
        for (int i = 0; i < 600 && (record = lines_of(fx.path(L"record.txt"))).empty(); ++i) Sleep(50);
        return record.empty() ? "" : record[0];
    }

    // Clicks the main button, confirms the Funkname, and returns the next box.
    message_box guided(const session& s) {
        fill(s, L"Alex", L"DL1ABC", L"Berlin");
        click(s, setup_id);
        message_box question = wait_box(s);
        EXPECT_TRUE(question && question.yes);
        if (!question || !answer(question, IDYES)) return {};
        return wait_box(s, 120000);
    }

    // The guided setup is over only once its end has enabled the main button again: a close
    // that arrives before, right after the closing box, is refused as during the setup.
    static bool enabled_soon(const session& s) {
        for (int i = 0; i < 400; ++i) {
            if (IsWindowEnabled(item(s, setup_id))) return true;
            Sleep(50);
        }
        return false;
    }

    // The end of a flow that started the client at client: the stand-in recorded that start,
    // the closing box and then the window close, and no planted library left a marker.
    void started_without_plant(session& s, const message_box& done, const std::wstring& client) {
        EXPECT_EQ(recorded().rfind("\"" + utf8(client) + "\" ts3server://", 0), 0u);
        ASSERT_TRUE(answer(done, IDOK));
        EXPECT_TRUE(enabled_soon(s));
        EXPECT_EQ(shut(s), 0u);
        EXPECT_TRUE(names_in(markers).empty()) << joined(names_in(markers));
    }
};

// The control: a program that loads the libraries by bare name from the planted folder gets the
// planted copies, and every marker appears.
TEST_F(Planted, BareNamesPickUpThePlant) {
    std::wstring naive = fx.put(L"app\\naive.exe", build_path(L"fixtures\\naive.exe"));
    std::wstring command = L"\"" + naive + L"\"";
    for (const wchar_t* library : libraries) command += std::wstring(L" ") + library;
    std::wstring block;
    for (const auto& [name, value] : env()) block += name + L"=" + value + L'\0';
    // The rest of the driver's environment, for Wine's own variables.
    wchar_t* all = GetEnvironmentStringsW();
    for (wchar_t* entry = all; *entry; entry += wcslen(entry) + 1) {
        std::wstring line = entry;
        if (line.rfind(L"TAVRELON_", 0) != 0) block += line + L'\0';
    }
    FreeEnvironmentStringsW(all);
    block += L'\0';
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(naive.c_str(), command.data(), nullptr, nullptr, FALSE,
                               CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::vector<std::wstring> found = names_in(markers);
    EXPECT_EQ(found.size(), std::size(libraries)) << joined(found);
}

// Recognition through the link handler: reg.exe, the version resource, the start of the client.
TEST_F(Planted, RecognitionLoadsNoPlantedLibrary) {
    std::wstring client = fx.put(L"client\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    set_handler(L"\"" + client + L"\" \"%1\"");
    session s;
    ASSERT_TRUE(open(s, env(), assistant));
    message_box done = guided(s);
    ASSERT_TRUE(done);
    EXPECT_EQ(done.text.rfind(started_head, 0), 0u) << utf8(done.text);
    started_without_plant(s, done, client);
}

// The manual selection: the system's open-file dialog, the version resource, the start.
TEST_F(Planted, ManualSelectionLoadsNoPlantedLibrary) {
    std::wstring client = fx.put(L"picked\\ts3client_win64.exe", stand_in(L"client3.exe"));
    session s;
    ASSERT_TRUE(open(s, env(), assistant));
    message_box done = picked(s, L"Alex", L"JO62", client);
    ASSERT_TRUE(done);
    started_without_plant(s, done, client);
}

// The download: the stand-in download tool, the SHA-256 check, the installer through the shell,
// the installed client found and started.
TEST_F(Planted, DownloadAndInstallationLoadNoPlantedLibrary) {
    system_curl = system_tool();
    ASSERT_TRUE(CopyFileW(build_path(L"fixtures\\curl.exe").c_str(), system_curl.c_str(), FALSE));
    std::wstring installed = fx.path(L"local\\TeamSpeak 3 Client");
    environment e = env();
    e.push_back({L"TAVRELON_CURL_SOURCE", build_path(L"fixtures\\installer.exe")});
    for (const auto& setting : installs_client(installed)) e.push_back(setting);
    session s;
    ASSERT_TRUE(open(s, e, assistant));
    message_box offer = guided(s);
    ASSERT_TRUE(offer && offer.yes) << utf8(offer.text);
    ASSERT_TRUE(answer(offer, IDYES));
    message_box done = wait_box(s, 120000);
    ASSERT_TRUE(done);
    EXPECT_EQ(done.text.rfind(started_head, 0), 0u) << utf8(done.text);
    started_without_plant(s, done, installed + L"\\ts3client_win64.exe");
}

}  // namespace
