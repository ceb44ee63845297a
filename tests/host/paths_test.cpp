// Windows path rules without Windows: the install folders are built from environment values that
// may carry trailing, doubled or forward separators and "." or ".." elements.
#include "client/paths.h"

#include <gtest/gtest.h>

namespace {

struct Row {
    const char* in;
    const char* out;
};

TEST(paths, normal_collapses_resolves_and_keeps_the_volume) {
    const Row rows[] = {
        {"C:\\a\\\\b\\.\\c\\..\\d", "C:\\a\\b\\d"},
        {"C:/Program Files//TeamSpeak 3 Client/", "C:\\Program Files\\TeamSpeak 3 Client"},
        {"c:\\", "c:\\"},
        {"C:\\..", "C:\\"},                       // nothing above the root
        {"C:\\a\\..\\..\\..\\b", "C:\\b"},
        {"C:\\a\\.\\", "C:\\a"},
        {"C:\\a\\...\\b", "C:\\a\\...\\b"},       // three dots are a name
        {"C:", "C:."},                            // the drive's current folder
        {"C:a\\..\\b", "C:b"},                    // drive-relative stays relative
        {"a\\..\\..\\b", "..\\b"},                // relative: ".." above the start is kept
        {"", "."},
        {".", "."},
        {".\\", "."},
        {"\\a\\\\b\\", "\\a\\b"},
        {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
        {"//server/share/x", "\\\\server\\share\\x"},
        {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},  // the share is the root
        {"\\\\server\\share", "\\\\server\\share"},
        {"C:\\Users\\J\xc3\xbcrgen\\.\\AppData", "C:\\Users\\J\xc3\xbcrgen\\AppData"},
        {"a\\..\\C:\\x", ".\\C:\\x"},                 // a relative path never turns into a drive
        {".\\C:", ".\\C:"},
        {"a\\..\\C:x", ".\\C:x"},
    };
    for (const Row& row : rows) EXPECT_EQ(normal(normal(row.in)), row.out) << "normal twice (" << row.in << ")";
    for (const Row& row : rows) EXPECT_EQ(normal(row.in), row.out) << "normal(" << row.in << ")";
}

TEST(paths, join_puts_one_separator_between_and_tidies) {
    struct Join {
        const char* first;
        const char* second;
        const char* out;
    };
    const Join rows[] = {
        {"C:\\Program Files", "TeamSpeak 3 Client", "C:\\Program Files\\TeamSpeak 3 Client"},
        {"C:\\Program Files\\", "Programs\\TeamSpeak 3 Client",
         "C:\\Program Files\\Programs\\TeamSpeak 3 Client"},
        {"C:\\Program Files\\\\", "\\TeamSpeak 3 Client", "C:\\Program Files\\TeamSpeak 3 Client"},
        {"C:\\Users\\me\\AppData\\Local\\..\\Roaming", "TeamSpeak 3 Client",
         "C:\\Users\\me\\AppData\\Roaming\\TeamSpeak 3 Client"},
        {"D:/Games//", "./TeamSpeak 3 Client", "D:\\Games\\TeamSpeak 3 Client"},
        {"C:\\", "x", "C:\\x"},
        {"C:", "x", "C:\\x"},  // joined with the separator, as the folder rule asks
        {"C:\\a", "..\\..\\..\\b", "C:\\b"},
        {"\\\\server\\share", "TeamSpeak 3 Client", "\\\\server\\share\\TeamSpeak 3 Client"},
        {"", "x\\.\\y", "x\\y"},
        {"x\\\\y", "", "x\\y"},
        {"", "", ""},
    };
    for (const Join& row : rows)
        EXPECT_EQ(join(row.first, row.second), row.out)
            << "join(" << row.first << ", " << row.second << ")";
}

TEST(paths, absolute_only_for_a_drive_with_separator_or_a_share) {
    struct Case {
        const char* path;
        bool full;
    };
    const Case cases[] = {
        {"C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe", true},
        {"d:/TS3/ts3client_win64.exe", true},
        {"C:\\", true},
        {"\\\\server\\share\\TS3\\ts3client_win64.exe", true},
        {"//server/share/ts3client_win64.exe", true},
        {"C:ts3client_win64.exe", false},         // relative to the drive's current folder
        {"C:", false},
        {".\\ts3client_win64.exe", false},        // the current folder
        {"..\\TS3\\ts3client_win64.exe", false},
        {"ts3client_win64.exe", false},
        {"\\TS3\\ts3client_win64.exe", false},      // the current drive's root
        {"\\\\server", false},                     // no share
        {"\\\\server\\share", false},             // nothing inside the share
        {"1:\\x", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(absolute(c.path), c.full) << c.path;
}

TEST(paths, leaf_and_parent_of_split_at_the_last_separator) {
    const Row leaves[] = {
        {"C:\\x\\ts3client_win64.exe", "ts3client_win64.exe"},
        {"C:/x/TS3CLIENT_WIN32.EXE", "TS3CLIENT_WIN32.EXE"},
        {"C:\\x\\", "x"},
        {"C:y.exe", "y.exe"},
        {"ts3client_win64.exe", "ts3client_win64.exe"},
        {"\\\\server\\share\\y.exe", "y.exe"},
    };
    for (const Row& row : leaves) EXPECT_EQ(leaf(row.in), row.out) << "leaf(" << row.in << ")";

    const Row parents[] = {
        {"C:\\x\\y.exe", "C:\\x"},
        {"C:\\y.exe", "C:\\"},
        {"C:/x//z/y.exe", "C:\\x\\z"},
        {"y.exe", "."},
        {"C:y.exe", "C:."},
        {"\\\\server\\share\\y.exe", "\\\\server\\share\\"},
    };
    for (const Row& row : parents) EXPECT_EQ(parent_of(row.in), row.out) << "parent_of(" << row.in << ")";
}

}  // namespace
