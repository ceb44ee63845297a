// Command lines by the Windows argument convention and exit-status texts, natively. The rows give
// the written form byte for byte; the round trip reads lines back with a small reader of the
// convention's documented rules (the Windows tests hold the same writer against the system's
// own CommandLineToArgvW).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "client/command.h"

namespace {

TEST(Command, QuoteWritesEachArgumentByTheConvention) {
    struct row {
        std::string argument, written;
    };
    const row rows[] = {
        {"", "\"\""},
        {"a", "a"},
        {"ts3server://h?addbookmark=Tavrelon&nickname=A%20-%20B", "ts3server://h?addbookmark=Tavrelon&nickname=A%20-%20B"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {" ", "\" \""},
        // Backslashes without a quote after them stay single, quoted or not.
        {"C:\\x\\y", "C:\\x\\y"},
        {"a\\", "a\\"},
        {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
        // Before the closing quote they are doubled.
        {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
        {"a b\\\\", "\"a b\\\\\\\\\""},
        // A quote gets a backslash; the backslashes directly before it are doubled.
        {"\"", "\\\""},
        {"a\"b", "a\\\"b"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"a\\\\\"b", "a\\\\\\\\\\\"b"},
        {"\" \"", "\"\\\" \\\"\""},
        {"a \\\"b", "\"a \\\\\\\"b\""},
        // Only blank and tab call for quotes; other white space does not.
        {"a\nb", "a\nb"},
        {"\u00fc \u00fc", "\"\u00fc \u00fc\""},
    };
    for (const row& r : rows) EXPECT_EQ(quote(r.argument), r.written) << r.argument;
}

TEST(Command, LineJoinsProgramAndArgumentsWithOneBlank) {
    EXPECT_EQ(line("C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe",
                   {"ts3server://ts.tavrelon.de?addbookmark=Tavrelon&nickname=Alex%20-%20JO62"}),
              "\"C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe\" "
              "ts3server://ts.tavrelon.de?addbookmark=Tavrelon&nickname=Alex%20-%20JO62");
    EXPECT_EQ(line("C:\\Windows\\System32\\reg.exe", {"query", "HKCR\\x", "/ve"}),
              "C:\\Windows\\System32\\reg.exe query HKCR\\x /ve");
    EXPECT_EQ(line("p.exe", {}), "p.exe");
    EXPECT_EQ(line("p.exe", {"", ""}), "p.exe \"\" \"\"");
}

// The arguments after the program, read by the documented rules: blank and tab separate outside
// quotes; 2n backslashes before a quote give n and the quote opens or closes, 2n+1 give n and a
// literal quote; other backslashes are literal. (Quotes doubled inside quotes never occur in
// what the writer produces, so that rule is left out.)
std::vector<std::string> read_arguments(const std::string& rest) {
    std::vector<std::string> out;
    std::size_t i = 0;
    for (;;) {
        while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
        if (i == rest.size()) return out;
        std::string argument;
        bool inside = false;
        while (i < rest.size() && (inside || (rest[i] != ' ' && rest[i] != '\t'))) {
            if (rest[i] == '\\') {
                std::size_t n = 0;
                while (i < rest.size() && rest[i] == '\\') ++n, ++i;
                if (i < rest.size() && rest[i] == '"') {
                    argument.append(n / 2, '\\');
                    if (n % 2) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(n, '\\');
                }
            } else if (rest[i] == '"') {
                inside = !inside;
                ++i;
            } else {
                argument += rest[i++];
            }
        }
        out.push_back(argument);
    }
}

TEST(Command, RandomArgumentsComeBackWhole) {
    std::mt19937 random(3);
    const char alphabet[] = {' ', '\t', '"', '\\', '\\', 'a', 'b', '%'};
    std::uniform_int_distribution<int> letter(0, sizeof alphabet - 1), length(0, 12), many(1, 5);
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::string> arguments(many(random));
        for (std::string& argument : arguments)
            for (int k = length(random); k > 0; --k) argument += alphabet[letter(random)];
        std::string written = line("p.exe", arguments);
        ASSERT_EQ(written.rfind("p.exe ", 0), 0u);
        ASSERT_EQ(read_arguments(written.substr(6)), arguments) << written;
    }
}

TEST(Command, ExitStatusInDecimalThenHex) {
    EXPECT_EQ(exit_status(0), "exit status 0");
    EXPECT_EQ(exit_status(22), "exit status 22");
    EXPECT_EQ(exit_status(65535), "exit status 65535");
    EXPECT_EQ(exit_status(65536), "exit status 0x10000");
    EXPECT_EQ(exit_status(0xC0000005u), "exit status 0xc0000005");
    EXPECT_EQ(exit_status(0xFFFFFFFFu), "exit status 0xffffffff");
}

}  // namespace
