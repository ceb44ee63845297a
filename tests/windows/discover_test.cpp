// Client discovery against Wine's real registry and reg.exe: each test writes and deletes the
// link handler's key HKCR\ts3server\shell\open\command itself, points the install-folder variables
// of this process at fresh fixture folders holding stand-in clients, and removes everything again.
// A stand-in reg.exe (under a fixture SystemRoot) covers what the real tool cannot be made to do.
#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/contract.h"
#include "client/process.h"
#include "ui/calls.h"
#include "ui/unicode.h"
#include "conversion.h"
#include "held_file.h"

namespace fs = std::filesystem;

namespace {

// The folder variables find reads, as the product lists them (search_pins_its_folders below
// checks the list itself); each test starts with none of them set.
const std::vector<std::string> folder_variables = [] {
    std::vector<std::string> names;
    for (const wchar_t* name : search_variables)
        names.push_back(utf8(name));
    return names;
}();
// The ones that tests set by their role.
const std::string& program_w6432 = folder_variables[0];
const std::string& program_files = folder_variables[1];
const std::string& local_app_data = folder_variables[3];
const std::string& app_data = folder_variables[4];
// Besides those, the variable that locates reg.exe.
const std::vector<std::string> all_variables = [] {
    std::vector<std::string> names = folder_variables;
    names.push_back("SystemRoot");
    return names;
}();
const wchar_t* const key = L"ts3server\\shell\\open\\command";

void set(const std::string& name, const char* value) {
    SetEnvironmentVariableW(ws(name).c_str(), value ? ws(value).c_str() : nullptr);
}
void set(const std::string& name, const std::string& value) { set(name, value.c_str()); }

// Writes the link handler's default value as the given type and UTF-16 units, exactly these
// (a terminator only where they end in one).
void handler(DWORD type, const std::wstring& units) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                              nullptr), ERROR_SUCCESS);
    // The system counts a terminator that follows the given units in memory as part of a text
    // value; a unit after them that is none keeps the value exactly as given.
    std::wstring data = units + L'x';
    LONG result = RegSetValueExW(h, nullptr, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                 static_cast<DWORD>(units.size() * sizeof(wchar_t)));
    RegCloseKey(h);
    ASSERT_EQ(result, ERROR_SUCCESS);
}

// Writes the link handler's default value, as the client's installer would.
void handler(const std::string& value) { handler(REG_SZ, ws(value) + L'\0'); }

void no_handler() {
    LONG result = RegDeleteTreeW(HKEY_CLASSES_ROOT, L"ts3server");
    ASSERT_TRUE(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) << result;
}

// What the client's installer writes: the quoted executable and the link as its argument.
std::string command(const std::string& path) { return "\"" + path + "\" \"%1\""; }

class discover : public ::testing::Test {
protected:
    // A fresh folder under the build tree, the saved variables, and no key.
    void SetUp() override {
        for (const std::string& name : all_variables) {
            wchar_t value[32768];
            DWORD n = GetEnvironmentVariableW(ws(name).c_str(), value, 32768);
            saved.push_back(n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring());
        }
        for (const std::string& name : folder_variables) set(name, nullptr);
        root = std::string(TAVRELON_BUILD) + "\\discover\\" + std::to_string(GetCurrentProcessId()) +
               " " + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::error_code ignored;
        fs::remove_all(fs::path(ws(root)), ignored);
        fs::create_directories(fs::path(ws(root)));
        no_handler();
    }
    void TearDown() override {
        no_handler();
        for (std::size_t i = 0; i < saved.size(); ++i)
            SetEnvironmentVariableW(ws(all_variables[i]).c_str(),
                                    saved[i].empty() ? nullptr : saved[i].c_str());
        std::error_code ignored;
        fs::remove_all(fs::path(ws(root)), ignored);
        fs::remove(fs::path(ws(root)).parent_path(), ignored);  // only when no other run uses it
    }

    // Copies the stand-in fixtures\<source>.exe to root\<relative> and gives the full path.
    std::string place(const std::string& source, const std::string& relative) {
        std::string target = root + "\\" + relative;
        fs::path to(ws(target));
        fs::create_directories(to.parent_path());
        std::wstring from = ws(std::string(TAVRELON_BUILD) + "\\fixtures\\" + source + ".exe");
        EXPECT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)) << target;
        return target;
    }
    std::string folder(const std::string& relative) {
        fs::create_directories(fs::path(ws(root + "\\" + relative)));
        return root + "\\" + relative;
    }

    std::string root;
    std::vector<std::wstring> saved;
};

// The folders the search reads, written out once: every other test takes them from the product,
// so this is the check that catches a variable or a place changed or dropped there.
TEST(search, pins_its_folders) {
    EXPECT_EQ(folder_variables,
              (std::vector<std::string>{"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)",
                                        "LOCALAPPDATA", "APPDATA"}));
    EXPECT_EQ(std::vector<std::string>(std::begin(search_folders), std::end(search_folders)),
              (std::vector<std::string>{"TeamSpeak 3 Client", "Programs\\TeamSpeak 3 Client"}));
}

TEST_F(discover, registry_value_wins_over_every_folder) {
    // A client in every one of the ten folders, under both names.
    for (const std::string& name : folder_variables) {
        set(name, root + "\\" + name);
        for (const char* under : search_folders)
            for (const char* file : {"ts3client_win64.exe", "ts3client_win32.exe"})
                place("client3", name + "\\" + under + "\\" + file);
    }
    // The registered client lies outside all of them.
    std::string elsewhere = place("client3", "Somewhere Else\\TS\\ts3client_win32.exe");
    handler(command(elsewhere));
    EXPECT_EQ(find(), elsewhere);
    // Without the key the first folder is the answer: the folders were there to be found.
    no_handler();
    EXPECT_EQ(find(), root + "\\" + program_w6432 + "\\" + search_folders[0] + "\\ts3client_win64.exe");
}

TEST_F(discover, registry_value_that_fails_recognition_is_passed_over) {
    std::string fallback = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win32.exe");
    set(program_files, root + "\\pf");
    struct Row {
        const char* what;
        std::string value;
    };
    const Row rows[] = {
        {"major version 6", command(place("client6", "six\\ts3client_win64.exe"))},
        {"no version resource", command(place("plain", "plain\\ts3client_win64.exe"))},
        {"missing file", command(root + "\\gone\\ts3client_win64.exe")},
        {"a folder of the client's name", command(folder("dir\\ts3client_win64.exe"))},
        {"client under another name", command(place("client3", "other\\ts3client.exe"))},
        {"value without quotes", place("client3", "bare\\ts3client_win64.exe") + " \"%1\""},
        // Only the leftmost match counts: a major-6 client before a good one spoils the value.
        {"leftmost of two is major 6",
         command(place("client6", "first\\ts3client_win64.exe")) + " " +
             command(place("client3", "second\\ts3client_win64.exe"))},
    };
    for (const Row& row : rows) {
        handler(row.value);
        EXPECT_EQ(find(), fallback) << row.what;
    }
}

TEST_F(discover, upper_case_registry_name_is_taken_as_spelled) {
    place("client3", "Upper\\ts3client_win64.exe");
    place("client3", "Mixed\\ts3client_win32.exe");
    for (const std::string& spelled :
         {root + "\\Upper\\TS3CLIENT_WIN64.EXE", root + "\\MIXED\\Ts3Client_Win32.Exe"}) {
        handler(command(spelled));
        EXPECT_EQ(find(), spelled);
    }
}

TEST_F(discover, sixty_four_bit_name_before_thirty_two_in_one_folder) {
    set(program_w6432, root + "\\pf");
    std::string base = "pf\\TeamSpeak 3 Client\\";
    std::string x32 = place("client3", base + "ts3client_win32.exe");
    EXPECT_EQ(find(), x32);
    std::string x64 = place("client3", base + "ts3client_win64.exe");
    EXPECT_EQ(find(), x64);
    place("client6", base + "ts3client_win64.exe");  // a 64-bit TeamSpeak 6 does not count
    EXPECT_EQ(find(), x32);
}

// The ten candidate folders in their order: filling them from the last to the first, the newest
// is always the answer, so each folder is tried before every later one.
TEST_F(discover, folders_in_order_system_wide_before_per_user) {
    std::vector<std::string> candidates;
    for (const std::string& name : folder_variables) {
        set(name, root + "\\" + name);
        candidates.push_back(name + "\\" + search_folders[0] + "\\ts3client_win32.exe");
        candidates.push_back(name + "\\" + search_folders[1] + "\\ts3client_win64.exe");
    }
    EXPECT_EQ(find(), "");
    for (std::size_t k = candidates.size(); k-- > 0;) {
        std::string path = place("client3", candidates[k]);
        EXPECT_EQ(find(), path) << candidates[k];
    }
}

// Right after an installation a virus scanner may still hold the new client without sharing. The
// search reads its version once the scanner lets go within a moment, and finds it; a client held
// past that moment is passed over as any unreadable file is, and the search goes on to the next.
TEST_F(discover, client_in_use_for_a_moment_is_found) {
    std::string x64 = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win64.exe");
    std::string x32 = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win32.exe");
    set(program_files, root + "\\pf");
    struct {
        const char* what;
        DWORD span;
        const std::string& found;
    } rows[] = {
        {"held for about a second", 1000, x64},
        {"held past the moment", INFINITE, x32},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        occupant scanner(ws(x64), GENERIC_READ, 0, row.span);
        ASSERT_TRUE(scanner.held());
        EXPECT_EQ(find(), row.found);
        scanner.let_go();
    }
}

TEST_F(discover, folder_values_are_joined_and_cleaned) {
    struct Row {
        const char* program_w6432;
        const char* program_files;
    };
    const Row rows[] = {
        {"pf", nullptr},
        {nullptr, "pf"},
        {"pf", "pf"},                 // the same folder twice: the same answer
        {"pf\\\\", "pf\\"},           // trailing and doubled separators
        {"x\\..\\pf\\.", "pf"},       // "." and ".." elements
        {"empty", "pf//"},            // forward separators; a first folder without a client
    };
    folder("empty");
    // First the "Programs" candidate alone, then the direct one, which comes before it.
    for (const char* client : {"pf\\Programs\\TeamSpeak 3 Client\\ts3client_win64.exe",
                               "pf\\TeamSpeak 3 Client\\ts3client_win32.exe"}) {
        std::string path = place("client3", client);
        for (const Row& row : rows) {
            set(program_w6432, row.program_w6432 ? root + "\\" + row.program_w6432 : std::string());
            set(program_files, row.program_files ? root + "\\" + row.program_files : std::string());
            EXPECT_EQ(find(), path) << (row.program_w6432 ? row.program_w6432 : "-") << " | "
                                    << (row.program_files ? row.program_files : "-");
        }
    }
}

// A folder variable counts only when it holds a full path. A decoy client waits where each
// relative reading points: below the current folder, below the current folder of the drive
// ("Z:rel"), and at the path taken from the current drive's root. The client under a full path
// in the last folder variable is found instead (when that is the variable under test, nothing is).
TEST_F(discover, folder_variables_count_only_as_full_paths) {
    std::string real = place("client3", "real\\TeamSpeak 3 Client\\ts3client_win64.exe");
    std::string here = folder("current");
    place("client3", "current\\rel\\TeamSpeak 3 Client\\ts3client_win64.exe");
    std::string rooted = place("client3", "rooted\\TeamSpeak 3 Client\\ts3client_win64.exe");
    ASSERT_EQ(root[1], ':');
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryW(ws(here).c_str()));
    const std::string forms[] = {
        "rel",                                  // relative to the current folder
        ".\\rel",                               // the same, spelled with a dot
        root.substr(0, 2) + "rel",              // relative to the drive's current folder
        root.substr(2) + "\\rooted",            // from the root of the current drive
    };
    for (const std::string& name : folder_variables) {
        for (const std::string& form : forms) {
            SCOPED_TRACE(name + "=" + form);
            for (const std::string& other : folder_variables) set(other, nullptr);
            bool last = name == app_data;
            if (!last) set(app_data, root + "\\real");
            set(name, form);
            EXPECT_EQ(find(), last ? std::string() : real);
        }
    }
    // The same folders as full paths are found: the decoys would be found if read.
    set(app_data, nullptr);
    set(local_app_data, here + "\\rel");
    EXPECT_EQ(find(), here + "\\rel\\TeamSpeak 3 Client\\ts3client_win64.exe");
    set(local_app_data, root + "\\rooted");
    EXPECT_EQ(find(), rooted);
    SetCurrentDirectoryW(saved);
}

TEST_F(discover, nothing_gives_the_empty_text) {
    EXPECT_EQ(find(), "");  // no variables, no key
    for (const std::string& name : folder_variables) set(name, folder(name));
    EXPECT_EQ(find(), "");  // folders without a client
    handler("");
    EXPECT_EQ(find(), "");  // an empty value
}

TEST_F(discover, registry_step_needs_system_root_and_reg_exe) {
    std::string registered = place("client3", "registered\\ts3client_win64.exe");
    handler(command(registered));
    ASSERT_EQ(find(), registered);  // the real reg.exe answers
    set("SystemRoot", folder("windows"));
    EXPECT_EQ(find(), "") << "no System32\\reg.exe";

    // Without SystemRoot no reg.exe runs at all, not even one under the current folder that would
    // answer (the stand-in, with the client's path in its prepared answer).
    place("reg", "System32\\reg.exe");
    std::string answer = root + "\\answer.txt";
    std::ofstream(fs::path(ws(answer)), std::ios::binary) << command(registered) << "\r\n";
    set("TAVRELON_REG_OUTPUT", answer);
    wchar_t current[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, current);
    SetCurrentDirectoryW(ws(root).c_str());
    set("SystemRoot", nullptr);
    EXPECT_EQ(find(), "") << "no SystemRoot";
    set("SystemRoot", "");
    EXPECT_EQ(find(), "") << "empty SystemRoot";
    SetCurrentDirectoryW(current);
    set("TAVRELON_REG_OUTPUT", nullptr);
}

// The stand-in reg.exe answers with the prepared bytes and exit code and records its start.
TEST_F(discover, registry_step_runs_reg_exe_and_reads_only_a_successful_answer) {
    std::string registered = place("client3", "registered\\ts3client_win64.exe");
    set("SystemRoot", root + "\\windows");
    place("reg", "windows\\System32\\reg.exe");
    std::string answer = root + "\\answer.txt";
    std::string record = root + "\\record.txt";
    set("TAVRELON_REG_OUTPUT", answer);
    set("TAVRELON_REG_RECORD", record);
    auto write = [&](const std::string& bytes) {
        std::ofstream(fs::path(ws(answer)), std::ios::binary) << bytes;
    };
    const std::string head = "\r\nHKEY_CLASSES_ROOT\\ts3server\\shell\\open\\command\r\n"
                             "    (Default)    REG_SZ    ";

    // The registry holds what the stand-in answers: its answer is the registry's own path.
    handler(command(registered));
    write(head + command(registered) + "\r\n\r\n");
    set("TAVRELON_REG_EXIT", "0");
    EXPECT_EQ(find(), registered);
    std::ifstream in(fs::path(ws(record)), std::ios::binary);
    std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    EXPECT_EQ(recorded, "query\nHKCR\\ts3server\\shell\\open\\command\n/ve\nshow default\n");

    set("TAVRELON_REG_EXIT", "1");
    EXPECT_EQ(find(), "") << "a failed query is not read";
    set("TAVRELON_REG_EXIT", "0");

    // A megabyte of other lines before the value: far more than a pipe holds.
    std::string lines;
    while (lines.size() < (1 << 20)) lines += "    Other    REG_SZ    " + std::string(100, 'x') + "\r\n";
    write(head.substr(0, head.find("    (")) + lines + head.substr(head.find("    (")) +
          command(registered) + "\r\n");
    EXPECT_EQ(find(), registered) << "long answer";

    // The bytes are read as they come: the UTF-8 spelling of a folder name finds it, the same name
    // in an OEM code page (0x81 for u-umlaut) does not, and the folders are tried instead.
    std::string umlaut = place("client3", "J\u00fcrgen\\ts3client_win64.exe");
    handler(command(umlaut));
    write(head + command(umlaut) + "\r\n");
    EXPECT_EQ(find(), umlaut) << "UTF-8 answer";
    std::string oem = umlaut;
    oem.replace(oem.find("\u00fc"), std::string("\u00fc").size(), "\x81");
    write(head + command(oem) + "\r\n");
    EXPECT_EQ(find(), "") << "OEM answer, no folders";
    std::string fallback = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win64.exe");
    set(program_files, root + "\\pf");
    EXPECT_EQ(find(), fallback) << "OEM answer, then the folders";

    set("TAVRELON_REG_OUTPUT", nullptr);
    set("TAVRELON_REG_RECORD", nullptr);
    set("TAVRELON_REG_EXIT", nullptr);
}

// Odd registry values through the real reg.exe: each answers a recognised path or the empty text,
// never a crash or a hang.
TEST_F(discover, odd_registry_values) {
    std::string fallback = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win32.exe");
    set(program_files, root + "\\pf");
    std::string blanks = place("client3", "with  two  blanks\\and more\\ts3client_win64.exe");
    std::string good = place("client3", "good\\ts3client_win64.exe");
    std::string umlaut = place("client3", "J\u00fcrgen\\ts3client_win64.exe");
    struct Row {
        const char* what;
        std::string value;
        std::string expected;
    };
    const Row rows[] = {
        {"path with blanks", command(blanks), blanks},
        {"several quoted paths", "\"C:\\windows\\notepad.exe\" " + command(good) + " \"x\"", good},
        {"two clients: the leftmost", command(good) + " " + command(blanks), good},
        {"a very long missing path",
         command("C:\\" + std::string(100000, 'a') + "\\ts3client_win64.exe"), fallback},
        {"a very long value before the path", std::string(100000, 'b') + " " + command(good), good},
        {"quotes without a client", "\"\"\"\" \"%1\" \"", fallback},
    };
    for (const Row& row : rows) {
        handler(row.value);
        EXPECT_EQ(find(), row.expected) << row.what;
    }
    // Assumes the German locale (OEM code page 850): reg.exe prints in the console's code page,
    // where the umlaut is one byte that is no UTF-8, so the folders answer. (Where that page is
    // UTF-8, Windows' beta option, the registered client itself would be found.)
    handler(command(umlaut));
    EXPECT_EQ(find(), fallback);
}

// What the real reg.exe answers under the German locale for a client in a member's profile whose
// name holds an umlaut, a letter outside code page 850 and a CJK character: the value name is
// "(Standard)", the umlaut the byte 0x81, the letter its nearest ASCII letter and the CJK
// character a question mark. The client the installer put into the profile is still found.
TEST_F(discover, german_answer_for_a_client_in_a_profile) {
    const std::string profile = "J\u00fcrgen \u0141ukasz \u674e";
    std::string client = place("client3", profile + "\\AppData\\Local\\TeamSpeak 3 Client\\ts3client_win64.exe");
    set(local_app_data, root + "\\" + profile + "\\AppData\\Local");
    handler(command(client));
    std::string output;
    DWORD code = 1;
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_EQ(execute(std::string(system) + "\\reg.exe", {"query", handler_key, "/ve"}, false, false,
                      &output, &code), "");
    EXPECT_EQ(code, 0u);
    std::string answer = "    (Standard)    REG_SZ    \"" + root +
                         "\\J\x81rgen Lukasz ?\\AppData\\Local\\TeamSpeak 3 Client\\ts3client_win64.exe\" \"%1\"\r\n";
    EXPECT_NE(output.find(answer), std::string::npos) << output;
    EXPECT_EQ(find(), client);
}

// reg.exe's answer counts only when it is exactly the path the registry itself holds. Under the
// German locale reg.exe writes code page 850, which lacks "\u0141" and prints "L" in its place: a
// client registered in the profile "\u0141ukasz" arrives as the plain-ASCII, full path of the
// profile "Lukasz", which another account of the same PC can fill. Neither that client nor the
// registered one is taken from the answer; the folders decide. The other forms of a text value
// count as reg.exe shows them: unexpanded, up to the first NUL, with or without a terminator.
TEST_F(discover, registry_answer_counts_only_as_the_registrys_own_path) {
    const std::string below = "\\AppData\\Local\\TeamSpeak 3 Client\\ts3client_win64.exe";
    std::string registered = place("client3", "Users\\\u0141ukasz" + below);
    std::string other = place("client3", "Users\\Lukasz" + below);
    std::string good = place("client3", "good\\ts3client_win64.exe");
    std::string fallback = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win32.exe");
    // A folder whose name is a variable's reference, and the folder it expands to.
    std::string literal = place("client3", "%TAVRELON_DISCOVER%\\ts3client_win64.exe");
    set("TAVRELON_DISCOVER", "good");
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);

    // What the refusal is for: reg.exe names the other account's client, and nothing in its
    // answer tells that apart from a true one.
    handler(command(registered));
    std::string output;
    DWORD code = 1;
    ASSERT_EQ(execute(std::string(system) + "\\reg.exe", {"query", handler_key, "/ve"}, false, false,
                      &output, &code), "");
    ASSERT_EQ(code, 0u);
    ASSERT_NE(output.find("    REG_SZ    " + command(other) + "\r\n"), std::string::npos) << output;
    EXPECT_EQ(find(), "") << "no folders: nothing";
    set(program_files, root + "\\pf");
    EXPECT_EQ(find(), fallback) << "the folders decide";

    struct Row {
        const char* what;
        DWORD type;
        std::wstring units;
        std::string expected;
    };
    const Row rows[] = {
        {"L for \u0141", REG_SZ, ws(command(registered)) + L'\0', fallback},
        {"plain ASCII", REG_SZ, ws(command(good)) + L'\0', good},
        {"expandable, shown unexpanded", REG_EXPAND_SZ, ws(command(literal)) + L'\0', literal},
        // Ends at the path's closing quote: the last unit is part of the path.
        {"without a terminator", REG_SZ, ws("\"" + good + "\""), good},
        {"another text after a NUL", REG_SZ,
         ws(command(good)) + L'\0' + ws(command(registered)) + L'\0', good},
        // A list of texts is no command the shell runs, whatever reg.exe makes of it.
        {"a list of texts", REG_MULTI_SZ, ws(command(good)) + L'\0' + L'\0', fallback},
    };
    for (const Row& row : rows) {
        handler(row.type, row.units);
        EXPECT_EQ(find(), row.expected) << row.what;
    }
    set("TAVRELON_DISCOVER", nullptr);
}

// The link handler's answer counts only when it names one certain file. A decoy client waits
// where each wrong reading of the answer points; the client in the install folder is the one
// found and started.
TEST_F(discover, registry_answer_names_one_certain_file_or_nothing) {
    std::string fallback = place("client3", "pf\\TeamSpeak 3 Client\\ts3client_win64.exe");
    set(program_files, root + "\\pf");
    std::string record = root + "\\record.txt";
    set("TAVRELON_CLIENT_RECORD", record);

    // reg.exe writes the console's code page: the registered "J\u00fcrgen" arrives as the byte
    // 0x81, which read as UTF-8 is U+FFFD, a legal file-name character.
    std::string umlaut = place("client3", "sq\\J\u00fcrgen\\ts3client_win64.exe");
    place("client3", "sq\\J\ufffdrgen\\ts3client_win64.exe");
    // A relative value names a file in the assistant's current folder.
    std::string here = folder("current");
    place("client3", "current\\ts3client_win64.exe");
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    SetCurrentDirectoryW(ws(here).c_str());

    struct Row {
        const char* what;
        std::string value;
    } rows[] = {
        {"umlaut in the console's code page", command(umlaut)},
        {"relative to the current folder", command(".\\ts3client_win64.exe")},
        {"relative, without the dot", command("ts3client_win64.exe")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        handler(row.value);
        std::string found = find();
        // Where the console's code page is UTF-8 (Windows' beta option) the umlaut arrives whole
        // and the registered client itself is right.
        if (found != umlaut) EXPECT_EQ(found, fallback);
        DeleteFileW(ws(record).c_str());
        ASSERT_EQ(launch(found, "Alex - Berlin"), "");
        std::vector<std::string> lines;
        for (int i = 0; i < 600 && lines.size() < 2; ++i, Sleep(50)) {
            lines.clear();
            std::ifstream in(fs::path(ws(record)), std::ios::binary);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[1], root + "\\sq\\J\ufffdrgen") << "the decoy behind U+FFFD started";
        EXPECT_NE(lines[1], here) << "the decoy in the current folder started";
        EXPECT_EQ(lines[1], found.substr(0, found.rfind('\\')));
    }
    SetCurrentDirectoryW(saved);
    set("TAVRELON_CLIENT_RECORD", nullptr);
}

}  // namespace
