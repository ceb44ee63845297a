// The download's temporary folder against the real Windows calls (under Wine): its names, what
// its hold leaves other programs free to do, how its removal and the removal of earlier runs'
// leftovers behave, links and folder swaps included, and how both behave when the file system
// refuses a listing. A listing is refused through the lookup of NtQueryDirectoryFile by name,
// which this program wraps (-Wl,--wrap, see cmake/windows.cmake): the code under test is the
// product's own, only the answers of that one function change.
#include <gtest/gtest.h>

#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "client/process.h"
#include "client/scratch.h"
#include "install_fixture.h"
#include "../linux_side.h"

namespace {

std::string base(const std::string& name) {
    return std::string(TAVRELON_BUILD) + "\\scratch-tests\\" + name;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(ws(path).c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool exists(const std::string& path) { return GetFileAttributesW(ws(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder of the tests that make, hold and remove whole trees.
std::string scratch_folder() { return base("trees"); }

// parent emptied, with one new held folder in it as the download makes one: its path in made,
// the hold in held.
void fresh_folder(const std::string& parent, std::string* made, HANDLE* held) {
    clear(parent);
    folders(parent);
    ASSERT_EQ(scratch(parent, prefix, random32, made, held), "");
}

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
    std::string made;
    HANDLE held = nullptr;
    ASSERT_NO_FATAL_FAILURE(fresh_folder(parent, &made, &held));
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

    wipe_soon(held);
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
        std::string made;
        HANDLE held = nullptr;
        ASSERT_NO_FATAL_FAILURE(fresh_folder(parent, &made, &held));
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
            // The first try is made before wipe_soon returns; a folder that stays is tried again
            // in the background, refused in the same way while this scope lasts.
            wipe_soon(held);
            EXPECT_EQ(exists(made), !row.folder_goes);
            if (!row.folder_goes) EXPECT_EQ(listing(made), std::vector<std::string>{}) << "not emptied";
            // The last try closes the hold: a folder marked by any try would go now.
            wipe_at_close();
            EXPECT_EQ(exists(made), !row.folder_goes) << "marked although its listing was refused";
        }
        clear(parent);
    }
}

// The removal of earlier runs' leftovers lists with the second class where the first is refused, and
// marks a leftover only once it lists nothing more: a leftover whose check is refused stays,
// emptied; where its own listing of the temporary folder fails, nothing is touched.
TEST(Scratch, LeftoversListWithTheSecondClassAndOnlyWhatListsEmptyIsMarked) {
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
            wipe_leftovers(temp, prefix);
        }
        EXPECT_EQ(listing(leftover), row.left);
        EXPECT_EQ(slurp(temp + "\\other.txt"), "o");
        clear(temp);
    }
}

namespace {
std::uint32_t counter;
std::uint32_t counting() { return counter++; }
std::uint32_t three() { return counter++ % 3; }
}  // namespace

// The directory's name: a taken name is tried again with a new number; after 10,000 taken names,
// or at once for any other reason, the platform's mkdir text.
TEST(Scratch, NameCollisionsAndFailures) {
    std::string parent = scratch_folder() + "\\collisions";
    clear(parent);
    folders(parent);
    for (int i = 0; i < 40; ++i) folders(parent + "\\" + prefix + std::to_string(i));
    write(parent + "\\" + prefix + "40", "a file takes the name as well");

    std::string made;
    HANDLE held = nullptr;
    counter = 0;
    EXPECT_EQ(scratch(parent, prefix, counting, &made, &held), "");
    EXPECT_EQ(made, parent + "\\" + prefix + "41");
    EXPECT_EQ(counter, 42u);
    EXPECT_EQ(GetFileAttributesW(ws(made).c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_NE(held, nullptr);
    CloseHandle(held);

    // Only the names 0, 1 and 2 come up, all taken: every one of the attempts is used.
    made = "untouched";
    held = nullptr;
    counter = 0;
    std::string error = scratch(parent, prefix, three, &made, &held);
    EXPECT_EQ(counter, 10000u);
    EXPECT_EQ(made, "untouched");
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(error, failure("mkdir", parent + "\\" + prefix + std::to_string(9999 % 3), ERROR_ALREADY_EXISTS));

    counter = 0;
    error = scratch(parent + "\\missing", prefix, counting, &made, &held);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(error, failure("mkdir", parent + "\\missing\\" + prefix + "0", ERROR_PATH_NOT_FOUND));
}

// The system's numbers are not one fixed value.
TEST(Scratch, NumbersVary) {
    std::uint32_t first = random32();
    bool varied = false;
    for (int i = 0; i < 8 && !varied; ++i) varied = random32() != first;
    EXPECT_TRUE(varied);
}

// Nothing is left of a tree with files, a read-only file, nested folders and a read-only folder.
TEST(Scratch, WipeRemovesTheWholeTree) {
    std::string parent = scratch_folder() + "\\tree";
    std::string root;
    HANDLE held = nullptr;
    ASSERT_NO_FATAL_FAILURE(fresh_folder(parent, &root, &held));
    folders(root + "\\a\\b\\c");
    write(root + "\\top", "x");
    write(root + "\\a\\b\\c\\deep", "y");
    write(root + "\\a\\locked", "z");
    SetFileAttributesW(ws(root + "\\a\\locked").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(ws(root + "\\a\\b").c_str(), FILE_ATTRIBUTE_READONLY);
    wipe_soon(held);
    EXPECT_EQ(GetFileAttributesW(ws(root).c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(listing(parent), std::vector<std::string>{});
}

namespace {

// A symbolic link made on the Linux side: Wine reports it as a folder with the reparse-point
// attribute (0x410). True once the link is there.
bool link_folder(const std::string& link, const std::string& target) {
    return linux_run(L"ln", L"-sT " + unix_path(ws(target)) + L" " + unix_path(ws(link)),
                     [&] { return exists(link); });
}

// Removes a tree on the Linux side, where a link is removed and never followed.
void remove_links_tree(const std::string& path) {
    if (exists(path)) linux_run(L"rm", L"-rf " + unix_path(ws(path)), [&] { return !exists(path); });
}

}  // namespace

// Gone, or still the very link (where the system cannot remove it).
bool gone_or_link(const std::string& path) {
    DWORD attributes = GetFileAttributesW(ws(path).c_str());
    return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link inside the folder goes without what it points to: a folder with files, an empty folder.
// Wine cannot remove a symbolic link made on the Linux side through any Windows call
// (RemoveDirectoryW, DeleteFileW and delete-on-close all fail), so there the link stays; on
// Windows it goes. Either way every target keeps what it holds. (A link to a file is not among
// them: Wine shows a link to a file made on the Linux side as that file, with nothing that tells
// it apart, and deleting it there deleted the file it points to.)
TEST(Scratch, WipeRemovesLinksButNeverWhatTheyPointTo) {
    std::string base = scratch_folder() + "\\links";
    remove_links_tree(base);
    std::string target = base + "\\target", hollow = base + "\\hollow";
    folders(target + "\\inner");
    folders(hollow);
    write(target + "\\keep.txt", "k");
    write(target + "\\inner\\deep.txt", "d");

    std::string folder;
    HANDLE held = nullptr;
    ASSERT_EQ(scratch(base, prefix, random32, &folder, &held), "");
    write(folder + "\\" + installer_file, "x");
    ASSERT_TRUE(link_folder(folder + "\\link", target));
    ASSERT_TRUE(link_folder(folder + "\\hollow", hollow));
    wipe_soon(held);
    EXPECT_FALSE(exists(folder + "\\" + installer_file));
    for (const char* link : {"link", "hollow"}) EXPECT_TRUE(gone_or_link(folder + "\\" + link)) << link;
    EXPECT_EQ(slurp(target + "\\keep.txt"), "k");
    EXPECT_EQ(slurp(target + "\\inner\\deep.txt"), "d");
    EXPECT_NE(GetFileAttributesW(ws(hollow).c_str()), INVALID_FILE_ATTRIBUTES) << "an empty target went";
    remove_links_tree(base);
}

// The folder being removed cannot be swapped for a link meanwhile. Another thread waits until
// the removal has begun, then keeps renaming the folder away and putting a link to a folder of
// decoys (the same names, other contents) in its place, and back again. The removal holds the
// folder from its creation and works through that hold, so each round the whole tree goes and no
// decoy is touched. The removal's first step exchanges the hold for one that may delete, and
// the attack begins only once the removal has deleted something, through the new hold. (Under
// Wine the link is a symbolic link made on the Linux side, renamed like any folder.)
TEST(Scratch, WipeCannotBeRedirectedByAFolderSwap) {
    std::string base = scratch_folder() + "\\swap";
    remove_links_tree(base);
    std::string decoys = base + "\\decoys", dir = base + "\\" + prefix + "7";
    std::string away = base + "\\away", link = base + "\\link";
    std::vector<std::string> names;
    for (int i = 0; i < 400; ++i) names.push_back("f" + std::to_string(1000 + i));
    for (int i = 0; i < 20; ++i) names.push_back("sub\\g" + std::to_string(i));
    folders(decoys + "\\sub");
    for (const std::string& name : names) write(decoys + "\\" + name, "decoy");
    ASSERT_TRUE(link_folder(link, decoys));

    int swaps = 0, refused = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string made;
        HANDLE held = nullptr;
        ASSERT_EQ(scratch(base, prefix, [] { return std::uint32_t{7}; }, &made, &held), "");
        ASSERT_EQ(made, dir);
        folders(dir + "\\sub");
        for (const std::string& name : names) write(dir + "\\" + name, "real");
        std::atomic<bool> stop{false};
        std::thread attacker([&] {
            std::wstring d = ws(dir), a = ws(away), l = ws(link);
            // Begun: one of the first ten names is gone.
            auto begun = [&] {
                for (int i = 0; i < 10; ++i)
                    if (!exists(dir + "\\" + names[i])) return true;
                return false;
            };
            while (!stop && !begun()) Sleep(0);
            while (!stop) {
                if (!MoveFileW(d.c_str(), a.c_str())) {
                    if (GetLastError() == ERROR_SHARING_VIOLATION) ++refused;
                    Sleep(0);
                    continue;
                }
                ++swaps;
                bool in_place = MoveFileW(l.c_str(), d.c_str());
                Sleep(0);
                if (in_place) MoveFileW(d.c_str(), l.c_str());
                MoveFileW(a.c_str(), d.c_str());
            }
        });
        wipe_soon(held);
        stop = true;
        attacker.join();
        EXPECT_FALSE(exists(dir)) << "the tree was not removed";
        std::vector<std::string> lost;
        for (const std::string& name : names)
            if (slurp(decoys + "\\" + name) != "decoy") lost.push_back(name);
        EXPECT_EQ(lost, std::vector<std::string>{}) << lost.size() << " decoys deleted";
        // Put back whatever was lost, and the tree if it is left, for the next round.
        folders(decoys + "\\sub");
        for (const std::string& name : lost) write(decoys + "\\" + name, "decoy");
        // Removed on the Linux side, which never follows a link.
        remove_links_tree(dir);
        remove_links_tree(away);
    }
    std::printf("%d swaps, %d refused renames\n", swaps, refused);
    EXPECT_GT(refused, 0) << "the folder was never attacked while held";
    remove_links_tree(base);
}

// The folder is held from the moment it exists. Another thread watches the parent and tries to
// rename every folder named with the prefix away the moment it sees one, as a program that wants
// to put a link in its place would; each folder stays held until that thread has tried it, and all are
// removed once the watcher has stopped (the removal exchanges its hold for one that may delete,
// see WipeCannotBeRedirectedByAFolderSwap). No try may ever succeed: a folder that existed
// unheld for a moment would be taken.
TEST(Scratch, NewFolderIsHeldFromTheMomentItExists) {
    std::string parent = scratch_folder() + "\\held";
    clear(parent);
    folders(parent);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, taken{0};
    std::vector<HANDLE> holds;
    std::thread watcher([&] {
        int n = 0;
        while (!stop) {
            WIN32_FIND_DATAW found;
            HANDLE search = FindFirstFileW(ws(parent + "\\" + prefix + "*").c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                do {
                    std::wstring from = ws(parent) + L"\\" + found.cFileName;
                    std::wstring to = ws(parent) + L"\\taken-" + std::to_wstring(n++);
                    if (MoveFileW(from.c_str(), to.c_str())) ++taken;
                    else if (GetLastError() == ERROR_SHARING_VIOLATION) ++refused;
                } while (FindNextFileW(search, &found));
                FindClose(search);
            }
            Sleep(1);
        }
    });
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int before = refused + taken;
        std::string made;
        HANDLE held = nullptr;
        EXPECT_EQ(scratch(parent, prefix, random32, &made, &held), "");
        for (int i = 0; i < 60000 && refused + taken == before; ++i) Sleep(1);
        EXPECT_GT(refused + taken, before) << "the watcher never tried the folder";
        holds.push_back(held);
    }
    stop = true;
    watcher.join();
    for (HANDLE held : holds) wipe_soon(held);
    EXPECT_EQ(taken, 0) << "a new folder was renamed away before it was held";
    EXPECT_GE(refused, 5);
    EXPECT_EQ(listing(parent), std::vector<std::string>{});
}

namespace {

// A folder that another program holds open without sharing deletion, as a running assistant
// holds its own.
HANDLE hold(const std::string& folder) {
    return CreateFileW(ws(folder).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

// What ended runs left in the temporary folder goes; everything else stays: folders of other
// names, a file of that name, folders held by a running assistant or another program, and the
// target of a link of that name (the link itself goes on Windows; Wine cannot remove a link made
// on the Linux side, see above).
TEST(Scratch, LeftoversGoAndNothingElse) {
    std::string base = scratch_folder() + "\\sweep";
    remove_links_tree(base);
    std::string temp = base + "\\tmp", target = base + "\\target";
    folders(temp);
    folders(target + "\\inner");
    write(target + "\\keep.txt", "k");
    write(target + "\\inner\\deep.txt", "d");

    // An ended run's folder with its partial installer, nested folders and read-only entries.
    std::string ended = temp + "\\" + prefix + "3141592653";
    folders(ended + "\\a\\b");
    write(ended + "\\" + installer_file, std::string(100000, 'p'));
    write(ended + "\\a\\b\\locked", "r");
    SetFileAttributesW(ws(ended + "\\a\\b\\locked").c_str(), FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(ws(ended + "\\a").c_str(), FILE_ATTRIBUTE_READONLY);
    folders(temp + "\\" + prefix + "0042");
    // A running assistant's own folder, held by scratch.
    std::string running;
    HANDLE running_hold = nullptr;
    ASSERT_EQ(scratch(temp, prefix, [] { return std::uint32_t{555}; }, &running, &running_hold), "");
    write(running + "\\" + installer_file, "running");
    // One that another program holds.
    folders(temp + "\\" + prefix + "2718281828");
    write(temp + "\\" + prefix + "2718281828\\file", "held");
    HANDLE other_hold = hold(temp + "\\" + prefix + "2718281828");
    ASSERT_NE(other_hold, INVALID_HANDLE_VALUE);
    // Other names, and a file of that name.
    folders(temp + "\\" + prefix + "Notizen");
    write(temp + "\\" + prefix + "Notizen\\notes.txt", "n");
    folders(temp + "\\" + prefix + "12a");
    write(temp + "\\" + prefix + "12a\\file", "a");
    folders(temp + "\\" + prefix);
    write(temp + "\\" + prefix + "123", "a file of that name");
    write(temp + "\\other.txt", "o");
    // A link of that name to a folder with files.
    ASSERT_TRUE(link_folder(temp + "\\" + prefix + "99", target));

    wipe_leftovers(temp, prefix);
    CloseHandle(other_hold);

    struct row {
        std::string name;
        std::string content;  // a file inside, or the file itself; "" for a folder that goes
    } rows[] = {
        {prefix + "3141592653", ""},
        {prefix + "0042", ""},
        {prefix + "555", installer_file + "=running"},
        {prefix + "2718281828", "file=held"},
        {prefix + "Notizen", "notes.txt=n"},
        {prefix + "12a", "file=a"},
        {prefix + "123", "=a file of that name"},
        {"other.txt", "=o"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = temp + "\\" + r.name;
        if (r.content.empty()) {
            EXPECT_FALSE(exists(path));
            continue;
        }
        std::size_t cut = r.content.find('=');
        std::string file = cut == 0 ? path : path + "\\" + r.content.substr(0, cut);
        EXPECT_EQ(slurp(file), r.content.substr(cut + 1));
    }
    EXPECT_TRUE(exists(temp + "\\" + prefix)) << "the bare prefix is no leftover";
    EXPECT_TRUE(gone_or_link(temp + "\\" + prefix + "99"));
    EXPECT_EQ(slurp(target + "\\keep.txt"), "k");
    EXPECT_EQ(slurp(target + "\\inner\\deep.txt"), "d");

    // Held no more, the running assistant's folder goes through its own removal.
    wipe_soon(running_hold);
    EXPECT_FALSE(exists(running));
    remove_links_tree(base);
}
