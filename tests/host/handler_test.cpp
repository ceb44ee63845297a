// Reading the client path out of reg.exe's output: recorded outputs of the link handler's key, and
// the hand-written matcher held against std::regex over many generated outputs.
#include "client/handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <regex>
#include <string>

namespace {

// What the engine makes of the expression; std::regex has no inline (?i), so icase stands for it.
std::string oracle(const std::string& output) {
    static const std::regex expression(R"re("([^"\r\n]+ts3client_win(?:64|32)\.exe)")re",
                                       std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    if (!std::regex_search(output, match, expression)) return "";
    return match[1].str();
}

// The layout reg.exe prints for `reg query HKCR\ts3server\shell\open\command /ve`, recorded.
const std::string head = "\r\nHKEY_CLASSES_ROOT\\ts3server\\shell\\open\\command\r\n";
std::string value(const std::string& data) {
    return head + "    (Default)    REG_SZ    " + data + "\r\n\r\n";
}

TEST(handler, recorded_outputs) {
    const std::string program = "C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe";
    const std::string cp850 = "C:\\Users\\J\x81rgen\\TeamSpeak 3 Client\\ts3client_win64.exe";  // 0x81: u-umlaut in CP850
    const std::string long_path = "C:\\" + std::string(40000, 'a') + "\\ts3client_win32.exe";
    struct Row {
        const char* what;
        std::string output;
        std::string path;
    };
    const Row rows[] = {
        {"the usual value", value("\"" + program + "\" \"%1\""), program},
        {"LF line ends", "\nHKEY_CLASSES_ROOT\\ts3server\\shell\\open\\command\n    (Default)    "
                         "REG_SZ    \"" + program + "\" \"%1\"\n\n", program},
        {"other values around it",
         head + "    Before    REG_SZ    x\r\n    (Default)    REG_SZ    \"" + program +
             "\" \"%1\"\r\n    After    REG_DWORD    0x1\r\n\r\n", program},
        {"32-bit client", value("\"D:\\TS\\ts3client_win32.exe\" \"%1\""), "D:\\TS\\ts3client_win32.exe"},
        {"upper case name, taken as spelled",
         value("\"C:\\PROGRAMME\\TS3CLIENT_WIN64.EXE\" \"%1\""), "C:\\PROGRAMME\\TS3CLIENT_WIN64.EXE"},
        {"mixed case", value("\"C:\\x\\Ts3Client_Win32.Exe\""), "C:\\x\\Ts3Client_Win32.Exe"},
        {"value without quotes", value(program + " \"%1\""), ""},
        {"two matches: the leftmost",
         value("\"C:\\first\\ts3client_win32.exe\" \"C:\\second\\ts3client_win64.exe\""),
         "C:\\first\\ts3client_win32.exe"},
        {"several quoted paths, only the second a client",
         value("\"C:\\Windows\\notepad.exe\" \"C:\\b c\\ts3client_win64.exe\" \"%1\""),
         "C:\\b c\\ts3client_win64.exe"},
        {"CP850 bytes are kept", value("\"" + cp850 + "\" \"%1\""), cp850},
        {"Latin-1 bytes are kept", value("\"D:\\M\xfcller \xc4\\TS3CLIENT_WIN64.EXE\""),
         "D:\\M\xfcller \xc4\\TS3CLIENT_WIN64.EXE"},
        {"a very long path", value("\"" + long_path + "\""), long_path},
        {"name only, nothing before it", value("\"ts3client_win64.exe\" \"%1\""), ""},
        {"one byte before the name", value("\"\\ts3client_win64.exe\""), "\\ts3client_win64.exe"},
        {"name followed by more", value("\"C:\\x\\ts3client_win64.exe.lnk\""), ""},
        {"other client name", value("\"C:\\x\\ts3client_win16.exe\" \"%1\""), ""},
        {"line break inside the quotes", value("\"C:\\x\r\n\\ts3client_win64.exe\""), ""},
        {"closing quote missing", head + "    (Default)    REG_SZ    \"" + program, ""},
        {"closing quote on the next line", value("\"C:\\x\\ts3client_win64.exe") + "\"", ""},
        {"no value set", head + "    (Default)    REG_SZ    (value not set)\r\n\r\n", ""},
        {"empty output", "", ""},
        {"only a quote", "\"", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(handler_path(row.output), row.path) << row.what;
        if (row.output.size() < 1000) EXPECT_EQ(oracle(row.output), row.path) << row.what;  // the table itself
    }
}

// The matcher must not look beyond the bytes it is given: a view cut out of a longer text whose
// remainder would complete a match answers as the cut text alone.
TEST(handler, never_reads_past_its_input) {
    const std::string whole = "x \"C:\\a\\ts3client_win64.exe\" y";
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        std::string copy = whole.substr(0, n);  // own allocation, so ASan sees an overrun
        EXPECT_EQ(handler_path(std::string_view(copy.data(), n)), oracle(copy)) << "first " << n;
    }
}

// Random outputs built from the pieces that matter: quotes, CR, LF, NUL, code-page bytes, the
// client names in mixed case and near misses. The seed is printed; TAVRELON_SEED repeats a run.
TEST(handler, equals_the_regular_expression) {
    std::uint32_t seed = std::random_device{}();
    if (const char* given = std::getenv("TAVRELON_SEED")) seed = std::strtoul(given, nullptr, 10);
    std::cout << "seed " << seed << " (TAVRELON_SEED=" << seed << " repeats this run)\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    const std::string pieces[] = {
        "\"", "\"", "\"", "\r", "\n", "\r\n", " ", "a", "\\", "C:\\x", std::string(1, '\0'), "\x81",
        "\xe4", "\xc5\xbf", "ts3client_win64.exe", "ts3client_win32.exe", "ts3client_win", "64",
        "32", "16", ".exe", ".", "exe", "ts3client", "_win", "%1", "REG_SZ",
        "\"C:\\x\\ts3client_win64.exe\"", "\"C:\\y\\ts3client_win32.exe\" \"%1\""};
    auto scramble_case = [&](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z' && pick(3) == 0) c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string output;
        std::size_t count = 1 + pick(24);
        for (std::size_t i = 0; i < count; ++i) output += scramble_case(pieces[pick(std::size(pieces))]);
        std::string expected = oracle(output);
        matched += !expected.empty();
        ASSERT_EQ(handler_path(output), expected) << "seed " << seed << ", round " << round;
    }
    // The generator must reach the matching side often enough for the comparison to mean much.
    EXPECT_GT(matched, 2000) << "seed " << seed;
}

}  // namespace
