// The download's temporary folder against the real Windows calls (under Wine): what its hold
// leaves other programs free to do, and how its removal and the sweep of earlier runs' folders
// behave when the file system refuses a listing. A listing is refused through the lookup of
// NtQueryDirectoryFile by name, which this program wraps (-Wl,--wrap, see cmake/windows.cmake):
// the code under test is the product's own, only the answers of that one function change.
#include <gtest/gtest.h>

#include <winternl.h>

#include <cstdio>

#include "client/scratch.h"
#include "install_fixture.h"

namespace {

std::string base(const std::string& name) {
    return std::string(TAVRELON_BUILD) + "\\scratch-tests\\" + name;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(ws(path).c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) { return GetFileAttributesW(ws(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// What the wrapped NtQueryDirectoryFile refuses: the class FileIdBothDirectoryInformation
// (STATUS_INVALID_INFO_CLASS, as a file system without it answers), and every listing from the
// given start of a listing on (counted from 1 over the whole test; 0: none), with
// STATUS_ACCESS_DENIED.
bool refuse_id_both = false;
int refuse_from = 0;
int starts = 0;

}  // namespace

word real_need(const char* library, const char* function) asm("__real__Z4needPKcS0_");
word wrapped_need(const char* library, const char* function) asm("__wrap__Z4needPKcS0_");

namespace {

using twelve = word (*)(word, word, word, word, word, word, word, word, word, word, word, word);

word listing_as_told(word handle, word event, word routine, word context, word status, word buffer,
                     word length, word kind, word single, word mask, word restart, word rest) {
    if (restart & 0xff) ++starts;
    if (refuse_from && starts >= refuse_from) return 0xC0000022;  // STATUS_ACCESS_DENIED
    if (refuse_id_both && static_cast<ULONG>(kind) == 37) return 0xC0000003;  // STATUS_INVALID_INFO_CLASS
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtQueryDirectoryFile"));
    return real(handle, event, routine, context, status, buffer, length, kind, single, mask, restart, rest);
}

}  // namespace

word wrapped_need(const char* library, const char* function) {
    if (std::string(function) == "NtQueryDirectoryFile") return reinterpret_cast<word>(listing_as_told);
    return real_need(library, function);
}

namespace {

// Sets what the listing refuses for one scope, and puts the real answers back at its end.
struct refusing {
    refusing(bool id_both, int from) {
        refuse_id_both = id_both;
        refuse_from = from;
        starts = 0;
    }
    ~refusing() {
        refuse_id_both = false;
        refuse_from = 0;
    }
};

}  // namespace

// While the hold lasts, another program can be started with the folder as its working folder and
// really runs there (the stand-in client records where it runs), and the folder cannot be
// renamed away, neither before that program starts, nor while it runs, nor after it ended. A hold
// with DELETE access would shut the program out: Wine then starts it in the Windows folder, and
// Windows refuses it.
TEST(Scratch, HeldFolderCanBeAWorkingFolderButNotRenamed) {
    std::string parent = base("working");
    clear(parent);
    folders(parent);
    std::string made;
    HANDLE held = nullptr;
    ASSERT_EQ(scratch(parent, prefix, random32, &made, &held), "");
    std::wstring away = ws(parent + "\\away");
    auto renamed = [&](const char* when) {
        SCOPED_TRACE(when);
        BOOL moved = MoveFileW(ws(made).c_str(), away.c_str());
        DWORD why = GetLastError();
        EXPECT_FALSE(moved) << "the folder was renamed away";
        if (moved) MoveFileW(away.c_str(), ws(made).c_str());
        else EXPECT_EQ(why, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    };
    renamed("before the program starts");

    std::string record = parent + "\\record.txt";
    const wchar_t* const hold_name = L"TavrelonScratchWorkingHold";
    HANDLE stay = CreateEventW(nullptr, TRUE, FALSE, hold_name);
    ASSERT_TRUE(stay);
    set("TAVRELON_CLIENT_RECORD", record);
    SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", hold_name);
    std::wstring program = ws(fixtures + "\\client3.exe");
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    BOOL ran = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              ws(made).c_str(), &startup, &started);
    DWORD start_error = GetLastError();
    unset("TAVRELON_CLIENT_RECORD");
    unset("TAVRELON_CLIENT_HOLD");
    EXPECT_TRUE(ran) << "refused to start there: error " << start_error;
    if (ran) {
        // The record is written before the client waits for the event.
        for (int i = 0; i < 3000 && lines(slurp(record)).size() < 2; ++i) Sleep(10);
        renamed("while the program runs there");
        SetEvent(stay);
        EXPECT_EQ(WaitForSingleObject(started.hProcess, 60000), WAIT_OBJECT_0);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        std::vector<std::string> recorded = lines(slurp(record));
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[1], made) << "the program ran elsewhere";
    }
    CloseHandle(stay);
    renamed("after the program ended");

    wipe(held);
    EXPECT_FALSE(exists(made));
    EXPECT_FALSE(exists(parent + "\\away"));
}

// A file system that refuses the first listing class is listed with the second, and the whole
// tree goes; a folder whose listing fails is never marked, so a folder that could not be seen
// empty stays (here emptied, because only the check after the emptying is refused).
TEST(Scratch, RemovalListsWithTheSecondClassAndNeverMarksAnUnlistedFolder) {
    struct {
        const char* name;
        bool id_both;
        int from;  // the first refused start of a listing: the check after the emptying (each
                   // class's start counts, so 3 where the first class is refused)
        bool deep;
        bool folder_goes;
    } rows[] = {
        {"first class refused", true, 0, true, true},
        {"check refused", false, 2, false, false},
        {"both refused at the check", true, 3, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string parent = base("removal");
        clear(parent);
        folders(parent);
        std::string made;
        HANDLE held = nullptr;
        ASSERT_EQ(scratch(parent, prefix, random32, &made, &held), "");
        write(made + "\\" + installer_file, std::string(100000, 'i'));
        write(made + "\\second", "s");
        if (row.deep) {
            folders(made + "\\a\\b");
            write(made + "\\a\\b\\deep", "d");
            write(made + "\\a\\locked", "r");
            SetFileAttributesW(ws(made + "\\a\\locked").c_str(), FILE_ATTRIBUTE_READONLY);
        }
        {
            refusing told(row.id_both, row.from);
            wipe(held);
        }
        EXPECT_EQ(exists(made), !row.folder_goes);
        if (!row.folder_goes) EXPECT_EQ(listing(made), std::vector<std::string>{}) << "not emptied";
        clear(parent);
    }
}

// The sweep of earlier runs' folders lists with the second class where the first is refused, and
// marks a leftover only once it lists nothing more: a leftover whose check is refused stays,
// emptied; where the sweep's own listing of the temporary folder fails, nothing is touched.
TEST(Scratch, SweepListsWithTheSecondClassAndMarksOnlyWhatListsEmpty) {
    struct {
        const char* name;
        bool id_both;
        int from;  // 1: the temporary folder's listing; 3: the leftover's check after emptying
        std::vector<std::string> left;  // what stays in the leftover; {"<missing>"} when it goes
    } rows[] = {
        {"first class refused", true, 0, {"<missing>"}},
        {"leftover's check refused", false, 3, {}},
        {"temporary folder unlisted", false, 1, {installer_file}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string temp = base("sweep");
        clear(temp);
        folders(temp);
        std::string leftover = temp + "\\" + prefix + "1234";
        folders(leftover);
        write(leftover + "\\" + installer_file, std::string(100000, 'p'));
        write(temp + "\\other.txt", "o");
        {
            refusing told(row.id_both, row.from);
            sweep(temp, prefix);
        }
        EXPECT_EQ(listing(leftover), row.left);
        EXPECT_EQ(slurp(temp + "\\other.txt"), "o");
        clear(temp);
    }
}
