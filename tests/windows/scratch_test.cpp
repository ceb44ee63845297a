// The download's temporary folder against the real Windows calls (under Wine): its names, what
// its hold leaves other programs free to do, how its removal and the removal of earlier runs'
// leftovers behave, links, hard links and folder swaps included, and how both behave when the
// file system answers otherwise than Wine's. This program wraps the lookup of system functions by
// name (-Wl,--wrap, see cmake/windows.cmake): the code under test is the product's own, only the
// answers of NtQueryDirectoryFile (a listing refused, or a success with nothing written; the
// names it hands back are counted), NtQueryVolumeInformationFile (a volume on another computer),
// NtOpenFile (a rename in the moment of the exchange of holds) and GetTempPath2W (made present,
// as Wine 8 lacks it) change, and the removal's first calls can be made to wait, as on a share
// whose server has gone, its open of the temporary folder through the wrapped import of
// CreateFileW (answered_calls.h).
#include <gtest/gtest.h>

#include <winternl.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "answered_calls.h"
#include "client/process.h"
#include "client/scratch.h"
#include "install_fixture.h"
#include "remote_volume.h"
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

// A folder of these tests, emptied and made anew: a temporary folder as a test needs it.
std::string emptied(const std::string& name) {
    std::string folder = base(name);
    clear(folder);
    folders(folder);
    return folder;
}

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

// With answer_nothing, every call that goes on with a listing (no restart) succeeds and writes
// nothing, as "NtQueryDirectoryFile function (ntifs.h)" allows: counted in nothing_written, at
// most nothing_cap times, after which the real answers come back, so that a listing that would go
// on without end ends for the test. handed counts the names that the real calls wrote, "." and
// ".." included.
bool answer_nothing = false;
int nothing_written = 0;
constexpr int nothing_cap = 50;
long handed = 0;

// With answer_remote, the wrapped NtQueryVolumeInformationFile says of every volume that it lies
// on another computer (FILE_REMOTE_DEVICE, "FILE_FS_DEVICE_INFORMATION structure (ntddk.h)").
bool answer_remote = false;

// The start of a listing (counted as starts) that waits, before it lists, until the tick count
// has passed stall_until: a bound that runs out in the middle of a removal. 0: none.
int stall_start = 0;
ULONGLONG stall_until = 0;

// The rename in the moment of the exchange of holds: while on, the wrapped NtOpenFile watches for
// the exchange's first open (attribute access alone, an empty name relative to a handle), and at
// the next open after it renames folder to away and decoys to folder; landed counts the renames
// that succeeded both.
struct {
    bool on = false, armed = false, made = false;
    int landed = 0;
    std::wstring folder, away, decoys;
} attack;

// With refuse_elsewhere, every listing that a thread other than the test's own (elsewhere_of)
// begins is refused with STATUS_ACCESS_DENIED: the background retry fails every try, while the
// test's thread lists as usual. refused_elsewhere counts those refusals.
bool refuse_elsewhere = false;
DWORD elsewhere_of = 0;
std::atomic<int> refused_elsewhere{0};

// One call of the removal of earlier runs' folders that waits, as a call on a share whose server
// has gone waits for the network's time-out: the first open of the folder by path (CreateFileW,
// seen through the hook of watching_opens), the first query of its volume or the first start of a
// listing of it, whichever is named, once the wait was set for that folder. It waits until let_go
// (at most 10 s, so that a removal that waits for it ends too); once it came back, the calls of
// each kind on that folder are counted, so that a test sees what was begun after it. path_opens
// counts every CreateFileW while that hook is set.
enum class sweep_call { none, open, volume, listing };
struct {
    sweep_call call = sweep_call::none;
    std::wstring path, final;                      // the folder, and its path as the system gives it
    HANDLE entered = nullptr, released = nullptr;  // events: the call waits; it may go on
    HANDLE thread = nullptr;                       // the thread that waits, for the end of it
    std::atomic<int> after[4] = {};                // calls of each kind once it came back
    std::atomic<bool> done{false};
} stalling;
std::atomic<int> path_opens{0};

// The path of what a handle names, as the system gives it; "" when it gives none.
std::wstring final_path(HANDLE handle) {
    wchar_t buffer[MAX_PATH * 4];
    DWORD n = GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4, 0);
    return n > 0 && n < MAX_PATH * 4 ? std::wstring(buffer, n) : std::wstring();
}

// Makes the next call of that kind on folder wait, and counts from there.
void stall(sweep_call call, const std::string& folder) {
    if (!stalling.entered) stalling.entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stalling.released) stalling.released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(stalling.entered);
    ResetEvent(stalling.released);
    if (stalling.thread) CloseHandle(stalling.thread);
    stalling.thread = nullptr;
    for (auto& count : stalling.after) count = 0;
    stalling.done = false;
    stalling.path = ws(folder);
    HANDLE own = CreateFileW(stalling.path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    stalling.final = own != INVALID_HANDLE_VALUE ? final_path(own) : L"";
    if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
    ASSERT_FALSE(stalling.final.empty());
    stalling.call = call;
}

// Lets the waiting call go on and waits until its thread has ended (false when it did not within
// 10 s); from then on nothing waits.
bool let_go() {
    SetEvent(stalling.released);
    bool ended = !stalling.thread || WaitForSingleObject(stalling.thread, 10000) == WAIT_OBJECT_0;
    stalling.call = sweep_call::none;
    return ended;
}

// In a wrapped call of that kind on the folder (named by the path or the handle given): waits if
// it is the one, or counts it once the one came back.
void stalled(sweep_call call, const wchar_t* path, HANDLE handle = nullptr) {
    if (stalling.call == sweep_call::none) return;
    bool there = path ? lstrcmpiW(path, stalling.path.c_str()) == 0
                      : lstrcmpiW(final_path(handle).c_str(), stalling.final.c_str()) == 0;
    if (!there) return;
    if (stalling.done || stalling.call != call) {
        if (stalling.done) ++stalling.after[static_cast<int>(call)];
        return;
    }
    stalling.done = true;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &stalling.thread,
                    SYNCHRONIZE, FALSE, 0);
    SetEvent(stalling.entered);
    WaitForSingleObject(stalling.released, 10000);
}

// The hook of CreateFileW (answered_calls.h) that counts the opens and holds the stalled one;
// every open goes on to the system.
answers watching_opens() {
    answers hooks;
    hooks.open = [](const std::wstring& path, DWORD, DWORD) -> DWORD {
        ++path_opens;
        stalled(sweep_call::open, path.c_str());
        return 0;
    };
    return hooks;
}

// What the wrapped lookup answers for GetTempPath2W: nothing (as Wine 8, which lacks it), a
// function that answers temp2_answer, or one that fails with temp2_error. temp1_asked counts the
// calls of GetTempPathW.
enum class temp2 { absent, answers, fails };
temp2 temp2_is = temp2::absent;
std::wstring temp2_answer;
DWORD temp2_error = ERROR_ACCESS_DENIED;
int temp1_asked = 0;

// Sets a value of the wrapped calls for one scope and puts the old one back at its end.
template <class T>
struct setting {
    T& value;
    T old;
    setting(T& v, T now) : value(v), old(v) { v = now; }
    ~setting() { value = old; }
};

}  // namespace

word real_need(const char* library, const char* function) asm("__real__Z4needPKcS0_");
word wrapped_need(const char* library, const char* function) asm("__wrap__Z4needPKcS0_");
word real_address(const char* library, const char* function) asm("__real__Z7addressPKcS0_");
word wrapped_address(const char* library, const char* function) asm("__wrap__Z7addressPKcS0_");

namespace {

word listing_as_told(word handle, word event, word routine, word context, word status, word buffer,
                     word length, word kind, word single, word mask, word restart, word rest) {
    if (restart & 0xff) stalled(sweep_call::listing, nullptr, reinterpret_cast<HANDLE>(handle));
    if ((restart & 0xff) && refuse_elsewhere && GetCurrentThreadId() != elsewhere_of) {
        ++refused_elsewhere;
        return 0xC0000022;  // STATUS_ACCESS_DENIED
    }
    if (restart & 0xff) ++starts;
    if ((restart & 0xff) && stall_start && starts == stall_start)
        while (GetTickCount64() <= stall_until) Sleep(1);
    if (refuse_from && starts >= refuse_from) return 0xC0000022;  // STATUS_ACCESS_DENIED
    if (refuse_id_both && static_cast<ULONG>(kind) == 37) return 0xC0000003;  // STATUS_INVALID_INFO_CLASS
    auto* io = reinterpret_cast<IO_STATUS_BLOCK*>(status);
    if (answer_nothing && !(restart & 0xff) && nothing_written < nothing_cap) {
        ++nothing_written;
        io->Status = 0;
        io->Information = 0;
        return 0;
    }
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtQueryDirectoryFile"));
    word result = real(handle, event, routine, context, status, buffer, length, kind, single, mask, restart, rest);
    if (succeeded(result) && io->Information > 0) {
        // Every entry of every class begins with the offset of the next, 0 for the last.
        for (auto* at = reinterpret_cast<const unsigned char*>(buffer);; ) {
            ++handed;
            ULONG next = *reinterpret_cast<const ULONG*>(at);
            if (next == 0) break;
            at += next;
        }
    }
    return result;
}

word volume_as_told(word handle, word status, word buffer, word length, word kind, word a, word b,
                    word c, word d, word e, word f, word g) {
    stalled(sweep_call::volume, nullptr, reinterpret_cast<HANDLE>(handle));
    if (answer_remote && told_remote(status, buffer, length, kind)) return 0;
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtQueryVolumeInformationFile"));
    return real(handle, status, buffer, length, kind, a, b, c, d, e, f, g);
}

word open_as_told(word out, word access, word where, word status, word share, word options,
                  word a, word b, word c, word d, word e, word f) {
    auto real = reinterpret_cast<twelve>(real_need("ntdll.dll", "NtOpenFile"));
    if (attack.on && !attack.made) {
        if (!attack.armed) {
            auto* attributes = reinterpret_cast<const OBJECT_ATTRIBUTES*>(where);
            bool first_of_exchange = static_cast<ACCESS_MASK>(access) == (FILE_READ_ATTRIBUTES | SYNCHRONIZE) &&
                                     attributes->RootDirectory && attributes->ObjectName &&
                                     attributes->ObjectName->Length == 0;
            word result = real(out, access, where, status, share, options, a, b, c, d, e, f);
            if (first_of_exchange && succeeded(result)) attack.armed = true;
            return result;
        }
        attack.made = true;
        if (MoveFileW(attack.folder.c_str(), attack.away.c_str()) &&
            MoveFileW(attack.decoys.c_str(), attack.folder.c_str()))
            ++attack.landed;
    }
    return real(out, access, where, status, share, options, a, b, c, d, e, f);
}

word temp2_as_told(word length, word buffer, word, word, word, word, word, word, word, word, word,
                   word) {
    if (temp2_is == temp2::fails) {
        SetLastError(temp2_error);
        return 0;
    }
    // As "GetTempPath2W function (fileapi.h)" answers: the length without the terminating null,
    // or the size needed with it when the buffer is too small.
    if (temp2_answer.size() + 1 > static_cast<DWORD>(length)) return temp2_answer.size() + 1;
    auto* out = reinterpret_cast<wchar_t*>(buffer);
    std::copy(temp2_answer.begin(), temp2_answer.end(), out);
    out[temp2_answer.size()] = 0;
    return temp2_answer.size();
}

word temp1_as_told(word length, word buffer, word a, word b, word c, word d, word e, word f,
                   word g, word h, word i, word j) {
    ++temp1_asked;
    auto real = reinterpret_cast<twelve>(real_need("kernel32.dll", "GetTempPathW"));
    return real(length, buffer, a, b, c, d, e, f, g, h, i, j);
}

}  // namespace

word wrapped_need(const char* library, const char* function) {
    std::string name = function;
    if (name == "NtQueryDirectoryFile") return reinterpret_cast<word>(listing_as_told);
    if (name == "NtQueryVolumeInformationFile") return reinterpret_cast<word>(volume_as_told);
    if (name == "NtOpenFile") return reinterpret_cast<word>(open_as_told);
    if (name == "GetTempPathW") return reinterpret_cast<word>(temp1_as_told);
    if (name == "GetTempPath2W" && temp2_is != temp2::absent) return reinterpret_cast<word>(temp2_as_told);
    return real_need(library, function);
}

// The system's answer whether it has a function, as the product asks it: GetTempPath2W is there
// while a test says so.
word wrapped_address(const char* library, const char* function) {
    if (std::string(function) == "GetTempPath2W" && temp2_is != temp2::absent)
        return reinterpret_cast<word>(temp2_as_told);
    return real_address(library, function);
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
        std::string temp = emptied("sweep");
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

// A listing call may succeed and write nothing ("NtQueryDirectoryFile function (ntifs.h)"): that
// ends the listing. Here every call that goes on with a listing answers so; a listing that read
// its last buffer again would go round without end (the wrapper gives up after nothing_cap such
// answers, so that this test ends). Both removals still see every entry of the first answer and
// remove the tree; every listing asks once more at most.
TEST(Scratch, ListingEndsWhereACallWritesNothing) {
    std::string temp = emptied("nothing");
    std::string leftover = temp + "\\" + prefix + "77";
    folders(leftover + "\\sub");
    write(leftover + "\\" + installer_file, "p");
    write(leftover + "\\sub\\deep", "d");
    write(temp + "\\other.txt", "o");
    std::string made;
    HANDLE held = nullptr;
    ASSERT_EQ(scratch(temp, prefix, [] { return std::uint32_t{88}; }, &made, &held), "");
    write(made + "\\" + installer_file, "i");
    {
        setting<bool> told(answer_nothing, true);
        nothing_written = 0;
        starts = 0;
        wipe_leftovers(temp, prefix);  // the download's own folder is held and stays
        wipe_soon(held);
        EXPECT_LE(nothing_written, starts) << "a listing asked again after a call that wrote nothing";
    }
    EXPECT_EQ(listing(temp), std::vector<std::string>{"other.txt"});
    clear(temp);
}

// Attributes belong to the file, not to its name: a read-only file outside, with a second name
// (a hard link, which Wine makes) in the folder being removed, keeps its read-only attribute and
// its bytes, and its name in the folder stays, and with it the folder. A read-only file with no
// other name beside it still goes, as does everything else.
TEST(Scratch, ReadOnlyFileLinkedIntoTheFolderStaysReadOnlyAndWhole) {
    struct {
        const char* name;
        bool own;  // the download's own folder, else an earlier run's
    } rows[] = {{"an earlier run's folder", false}, {"the download's own folder", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string temp = emptied("hardlink"), outside = base("outside.txt");
        SetFileAttributesW(ws(outside).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ws(outside).c_str());
        write(outside, "outside");
        ASSERT_TRUE(SetFileAttributesW(ws(outside).c_str(), FILE_ATTRIBUTE_READONLY));
        std::string folder;
        HANDLE held = nullptr;
        if (row.own) {
            ASSERT_EQ(scratch(temp, prefix, random32, &folder, &held), "");
        } else {
            folder = temp + "\\" + prefix + "4711";
            folders(folder);
        }
        ASSERT_TRUE(CreateHardLinkW(ws(folder + "\\linked.txt").c_str(), ws(outside).c_str(), nullptr))
            << GetLastError();
        write(folder + "\\" + installer_file, "i");
        write(folder + "\\alone.txt", "a");
        SetFileAttributesW(ws(folder + "\\alone.txt").c_str(), FILE_ATTRIBUTE_READONLY);

        if (row.own) {
            wipe_soon(held);
            wipe_at_close();
        } else {
            wipe_leftovers(temp, prefix);
        }
        DWORD attributes = GetFileAttributesW(ws(outside).c_str());
        EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the file outside lost its read-only attribute";
        EXPECT_EQ(slurp(outside), "outside");
        EXPECT_EQ(listing(folder), std::vector<std::string>{"linked.txt"});

        SetFileAttributesW(ws(outside).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(ws(folder + "\\linked.txt").c_str());
        DeleteFileW(ws(outside).c_str());
        clear(temp);
    }
}

// A folder on another computer's share (the wrapped volume query says so) whose file is in use is
// tried neither by the background retry nor by the last try at close, so that closing never waits
// for a server that is gone; a local folder in the same state goes through the retry. Both files
// are let go, the share's first; the retry tries every folder it tries in one round under its
// lock, so the round that removes the local folder began after both were let go and would have
// removed the other too, and wipe_at_close waits for that round before its own try.
TEST(Scratch, RetryAndLastTryLeaveAFolderOnAShare) {
    std::string parent = base("share");
    clear(parent);
    folders(parent);
    std::string local, shared;
    HANDLE local_hold = nullptr, shared_hold = nullptr;
    ASSERT_EQ(scratch(parent, prefix, [] { return std::uint32_t{1}; }, &local, &local_hold), "");
    ASSERT_EQ(scratch(parent, prefix, [] { return std::uint32_t{2}; }, &shared, &shared_hold), "");
    // Open without delete sharing, as a program still running from the file keeps it: the
    // removal cannot open the entry to delete it.
    auto in_use = [](const std::string& file) {
        write(file, "i");
        return CreateFileW(ws(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE local_file = in_use(local + "\\" + installer_file);
    HANDLE shared_file = in_use(shared + "\\" + installer_file);
    ASSERT_NE(local_file, INVALID_HANDLE_VALUE);
    ASSERT_NE(shared_file, INVALID_HANDLE_VALUE);

    wipe_soon(local_hold);
    {
        setting<bool> told(answer_remote, true);
        wipe_soon(shared_hold);
    }
    EXPECT_TRUE(exists(local)) << "the file in use went";
    EXPECT_TRUE(exists(shared)) << "the file in use went";
    CloseHandle(shared_file);
    CloseHandle(local_file);
    for (int i = 0; i < 3000 && exists(local); ++i) Sleep(10);
    EXPECT_FALSE(exists(local)) << "the retry did not remove the local folder";
    wipe_at_close();
    EXPECT_EQ(listing(shared), std::vector<std::string>{installer_file}) << "the folder on a share was tried";
    clear(parent);
}

// The exchange of the removal's holds (see WipeCannotBeRedirectedByAFolderSwap) has a moment in
// which the folder is named only by a handle with attribute access, which blocks no rename. The
// wrapped NtOpenFile attacks in exactly that moment, in every round: once the exchange has opened
// that handle, before the next open, the folder is renamed away and a folder of decoys with the
// same names put in its place. The new hold is opened relative to that handle, so the removal
// goes on in the folder renamed away, and no decoy is touched. On Windows that folder then goes
// with everything in it. Wine 8 keeps it whole: a delete mark set through a handle opened below
// a folder after the folder was renamed is accepted, and at the close neither that file nor the
// decoy of its name goes (measured); so here what is left of it is checked to be its own.
TEST(Scratch, ExchangeOfHoldsCannotBeRedirectedByARenameInItsMoment) {
    std::string parent = base("exchange");
    const std::vector<std::string> names = {installer_file, "second", "sub\\deep"};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        clear(parent);
        folders(parent);
        std::string made, decoys = parent + "\\decoys", away = parent + "\\away";
        HANDLE held = nullptr;
        ASSERT_EQ(scratch(parent, prefix, random32, &made, &held), "");
        folders(made + "\\sub");
        folders(decoys + "\\sub");
        for (const std::string& name : names) {
            write(made + "\\" + name, "real");
            write(decoys + "\\" + name, "decoy");
        }
        attack = {};
        attack.folder = ws(made);
        attack.away = ws(away);
        attack.decoys = ws(decoys);
        attack.on = true;
        wipe_soon(held);
        // The attack is made once; the folder that stays is tried again in the background, and
        // its hold given up here, before the next round.
        wipe_at_close();
        attack.on = false;
        EXPECT_EQ(attack.landed, 1) << "the folder was not swapped in the moment of the exchange";
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_EQ(slurp(made + "\\" + name), "decoy") << "a decoy was touched";
            std::string own = slurp(away + "\\" + name);
            EXPECT_TRUE(own == "real" || own == "<missing>") << own;
        }
    }
    clear(parent);
}

// The removal of earlier runs' folders lists the temporary folder with the prefix as its mask, so
// that a crowded temporary folder costs no more than reading it once: of five hundred other
// entries, the system hands back none.
TEST(Scratch, LeftoversAreListedByTheirPrefix) {
    std::string temp = emptied("crowd");
    constexpr int crowd = 500;
    for (int i = 0; i < crowd; ++i) write(temp + "\\crowd-" + std::to_string(i), "");
    std::string leftover = temp + "\\" + prefix + "5";
    folders(leftover);
    write(leftover + "\\" + installer_file, "p");
    handed = 0;
    wipe_leftovers(temp, prefix);
    EXPECT_EQ(listing(leftover), std::vector<std::string>{"<missing>"});
    // The leftover's name, and ".", ".." and the installer of its own listings.
    EXPECT_LT(handed, 20) << "the listing handed back names without the prefix";
    EXPECT_EQ(listing(temp).size(), static_cast<std::size_t>(crowd));
    clear(temp);
}

// Once the window has closed, the removal of earlier runs' folders runs within a bound: no further
// entry is begun once the bound has passed, before a folder or in the middle of emptying one, and
// a temporary folder on a share is not touched at all. Without a bound (before a download) a
// share's leftover goes like any other.
TEST(Scratch, LeftoversWithinABound) {
    struct {
        const char* name;
        int bound;  // ms from now; 0: none; -1: passed already
        int stall;  // the start of a listing that waits until the bound has passed (2: the
                    // leftover's own, after the temporary folder's)
        bool remote;
        std::vector<std::string> left;  // what stays of the leftover
        int listings;                   // how many listings begin; -1: not counted
    } rows[] = {
        {"within its bound", 60000, 0, false, {"<missing>"}, -1},
        // Not even the temporary folder is opened or listed.
        {"bound passed before", -1, 0, false, {installer_file}, 0},
        {"bound passes while it is emptied", 50, 2, false, {installer_file}, -1},
        {"on a share, within a bound", 60000, 0, true, {installer_file}, 0},
        {"on a share, without a bound", 0, 0, true, {"<missing>"}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string temp = emptied("bound");
        std::string leftover = temp + "\\" + prefix + "6";
        folders(leftover);
        write(leftover + "\\" + installer_file, "p");
        ULONGLONG until = row.bound < 0 ? 1 : row.bound == 0 ? 0 : GetTickCount64() + row.bound;
        {
            setting<bool> share(answer_remote, row.remote);
            setting<int> stalled(stall_start, row.stall);
            stall_until = until;
            starts = 0;
            path_opens = 0;
            answering opens(watching_opens());
            wipe_leftovers(temp, prefix, until);
        }
        EXPECT_EQ(listing(leftover), row.left);
        if (row.listings >= 0) EXPECT_EQ(starts, row.listings) << "listings begun";
        if (row.listings == 0) EXPECT_EQ(path_opens, row.bound < 0 ? 0 : 1) << "opens begun";
        clear(temp);
    }
}

// Once the window has closed, the removal of earlier runs' folders runs on a thread of its own and
// its caller waits for it no longer than its span, whichever of its calls waits as a call on a
// share whose server has gone waits for the network's time-out: the first open of the temporary
// folder, the check for a share, the first listing (each held here until the test lets it go,
// at most 10 s). What comes back only after the span begins no further open, check for a share
// or listing of the temporary folder, and the leftover stays.
TEST(Scratch, LeftoversWithinTheirSpanWhicheverCallWaits) {
    constexpr DWORD span = 300;
    struct {
        const char* name;
        sweep_call call;
    } rows[] = {
        {"the temporary folder's open", sweep_call::open},
        {"the check for a share", sweep_call::volume},
        {"the temporary folder's listing", sweep_call::listing},
    };
    answering opens(watching_opens());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string temp = emptied("span");
        std::string leftover = temp + "\\" + prefix + "8";
        folders(leftover);
        write(leftover + "\\" + installer_file, "p");
        ASSERT_NO_FATAL_FAILURE(stall(row.call, temp));
        ULONGLONG before = GetTickCount64();
        wipe_leftovers_within(temp, prefix, span);
        ULONGLONG took = GetTickCount64() - before;
        EXPECT_EQ(WaitForSingleObject(stalling.entered, 0), WAIT_OBJECT_0) << "the call never came";
        EXPECT_LT(took, span + 2000) << "the caller waited for the call";
        EXPECT_TRUE(let_go()) << "the removal's thread did not end once the call came back";
        for (sweep_call later : {sweep_call::open, sweep_call::volume, sweep_call::listing})
            EXPECT_EQ(stalling.after[static_cast<int>(later)], 0)
                << "a call of kind " << static_cast<int>(later) << " begun after the span";
        EXPECT_EQ(listing(leftover), std::vector<std::string>{installer_file});
        clear(temp);
    }
    // Within its span, the same removal removes the leftover and leaves the rest.
    std::string temp = emptied("span");
    folders(temp + "\\" + prefix + "9");
    write(temp + "\\other.txt", "o");
    wipe_leftovers_within(temp, prefix, 60000);
    EXPECT_EQ(listing(temp), std::vector<std::string>{"other.txt"});
    clear(temp);
}

// The temporary folder is what GetTempPath2W answers where the system has it. One that fails
// gives "" with its reason, and GetTempPathW is not asked in its place (see client/scratch.h).
// Where the system lacks it, as Wine 8 does, GetTempPathW answers.
TEST(Scratch, TemporaryFolderIsGetTempPath2WsAnswerWithoutFallingBack) {
    wchar_t own[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, own);
    ASSERT_GT(n, 0u);
    struct {
        const char* name;
        temp2 is;
        std::string folder;
        int fallbacks;  // calls of GetTempPathW
    } rows[] = {
        {"GetTempPath2W answers", temp2::answers, "C:\\Users\\Alex\\AppData\\Local\\Temp\\", 0},
        {"GetTempPath2W fails", temp2::fails, "", 0},
        {"no GetTempPath2W", temp2::absent, us(std::wstring(own, n)), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        setting<temp2> is(temp2_is, row.is);
        temp2_answer = ws(row.folder);
        temp1_asked = 0;
        SetLastError(0);
        EXPECT_EQ(temporary(), row.folder);
        if (row.is == temp2::fails) EXPECT_EQ(GetLastError(), temp2_error);
        EXPECT_EQ(temp1_asked, row.fallbacks);
    }
}

// What the last try at close is for: a folder whose file was in use when wipe_soon tried it,
// and that the background retry cannot remove after it was let go (every listing on another
// thread than the test's is refused here), goes with wipe_at_close, which tries it on its
// caller's thread.
TEST(Scratch, LastTryAtCloseRemovesWhatTheRetryCouldNot) {
    std::string parent = base("last");
    std::string made;
    HANDLE held = nullptr;
    ASSERT_NO_FATAL_FAILURE(fresh_folder(parent, &made, &held));
    write(made + "\\" + installer_file, "i");
    HANDLE file = CreateFileW(ws(made + "\\" + installer_file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        setting<bool> refused(refuse_elsewhere, true);
        elsewhere_of = GetCurrentThreadId();
        wipe_soon(held);
        EXPECT_TRUE(exists(made)) << "the file in use went";
        CloseHandle(file);
        int before = refused_elsewhere;
        for (int i = 0; i < 500 && refused_elsewhere < before + 2; ++i) Sleep(10);
        EXPECT_GE(refused_elsewhere, before + 2) << "the retry did not try";
        ASSERT_TRUE(exists(made)) << "the retry removed the folder";
        wipe_at_close();
    }
    EXPECT_EQ(listing(made), std::vector<std::string>{"<missing>"}) << "the last try left the folder";
    clear(parent);
}
