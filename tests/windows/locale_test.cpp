// The prefix that the Windows and end-to-end tests run in is a German Windows as members have it:
// language and country Germany, ANSI code page 1252, OEM code page 850. Wine takes all of these
// from the Unix locale (LC_ALL=de_DE.UTF-8, which cmake/windows.cmake sets for every test under
// Wine); where that locale was never generated, Wine quietly answers US English and 437 instead,
// and the German expectations of the other tests would no longer be tested against German.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

TEST(German, LanguageCountryAndCodePages) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    EXPECT_STREQ(name, L"de-DE");
    struct {
        const char* what;
        unsigned got, want;
    } rows[] = {
        {"user locale", GetUserDefaultLCID(), 0x0407},
        {"system locale", GetSystemDefaultLCID(), 0x0407},
        {"user interface language", GetUserDefaultUILanguage(), 0x0407},
        {"ANSI code page", GetACP(), 1252},
        {"OEM code page", GetOEMCP(), 850},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.what;
}
