// The release's executable, signed, started under Wine by the end-to-end driver: the signature
// appended to the file must not keep the loader from starting it, and the main window appears as
// it does for the unsigned build. The file comes as the one argument (a Windows path):
//   e2e_release_window Z:\...\tavrelon-ts3.exe
#include "drive.h"

#include <shellapi.h>

#include <gtest/gtest.h>

namespace {

std::wstring released;  // the executable under test

}  // namespace

TEST(SignedRelease, StartsAndShowsTheMainWindow) {
    ASSERT_FALSE(released.empty()) << "the executable to start is missing from the command line";
    ASSERT_NE(GetFileAttributesW(released.c_str()), INVALID_FILE_ATTRIBUTES) << utf8(released) << " is missing";
    session s;
    ASSERT_TRUE(open(s, {}, released)) << "no main window of " << utf8(released);
    EXPECT_EQ(class_of(s.window), L"TavrelonTS3Setup");
    EXPECT_EQ(read(s.window), L"Tavrelon \u2013 Ersteinrichtung");
    EXPECT_EQ(read(item(s, setup_id)), L"TeamSpeak 3 einrichten");
    EXPECT_EQ(shut(s), 0u);
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The path as Windows passed it, in UTF-16; GoogleTest's own options are left out.
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; args && i < count; ++i) {
        if (wcsncmp(args[i], L"--gtest", 7) != 0) released = args[i];
    }
    if (args) LocalFree(args);
    return RUN_ALL_TESTS();
}
