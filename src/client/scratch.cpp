// The download's temporary folder. It is created and held in one step, so that there is no
// moment in which it exists and another program could rename it away or put a link in its
// place; it is removed through that same hold. Folders that earlier runs could not remove (the
// assistant was ended, the member logged off, the power went) are removed by the next run: before
// its download, and once its window has closed, whether it downloaded or not, then on a thread of
// their own that the run waits for only so long.
#include "client/scratch.h"

#include <winternl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/paths.h"
#include "client/process.h"

namespace {

// How many names the temporary folder may try before giving up.
constexpr int scratch_attempts = 10000;

// How long a folder that could not be removed at once is tried again in the background, and the
// pause between two tries, in milliseconds.
constexpr unsigned retry_span = 5000;
constexpr unsigned retry_pause = 250;

// What the removal asks of a folder it empties: listing it, reading and changing attributes,
// deleting it. Opened without delete sharing, such a handle keeps the folder where it is.
constexpr DWORD held_folder =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// What the new folder's hold asks while the download and the installer run: listing it and
// reading its attributes, no DELETE. By "CreateFileW function (fileapi.h)", an open that does not
// share delete makes every later open that asks for DELETE fail, renaming included, and an open
// that asks for DELETE makes every later open fail that does not share delete. The first is the
// hold's purpose; the second would shut out every program that makes the folder its working
// folder, since a process's current directory is opened without delete sharing. Listing access
// is what makes the hold count: an open with attribute access alone takes part in no sharing
// check and blocks no rename.
constexpr DWORD holding = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD share_no_delete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The newer delete, which the headers offer only to builds for newer systems: class 21 of
// FILE_INFO_BY_HANDLE_CLASS with one ULONG of flags, as in Microsoft's "FILE_DISPOSITION_INFO_EX
// structure (winbase.h)" and "FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h)".
constexpr auto disposition_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct disposition_flags {
    ULONG flags;
};
constexpr ULONG delete_now = 0x1;        // FILE_DISPOSITION_FLAG_DELETE
constexpr ULONG posix = 0x2;             // FILE_DISPOSITION_FLAG_POSIX_SEMANTICS
constexpr ULONG even_read_only = 0x10;   // FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE

// Marks what the handle names for deletion; true when that was accepted. For a link opened as
// itself that is the link, never its target. With POSIX semantics the name leaves the folder as
// soon as this handle is closed, while handles that others hold stay usable until they are
// closed ("FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h)"), so the folder can go too
// although a virus scanner still reads the new installer. That holds only for a program that
// opened the file sharing delete (one that did not keeps the entry's DELETE open from succeeding
// at all), and not while a view of the file is mapped, as for a program still running from it:
// the same page answers that, and a read-only file, with STATUS_CANNOT_DELETE. Which systems
// know the class is not in that reference: by reports and our own use, Windows 10 1709 and later
// on NTFS, the flag that ignores the read-only attribute from 1809 on, and FAT volumes refuse it;
// a system that knows POSIX semantics but not that flag refuses the whole call, so the call is
// tried without it next. Wine 8 answers the class with ERROR_INVALID_PARAMETER (measured).
// Whatever refuses both gets the classic FileDispositionInfo: the name then stays until the last
// handle to the file is closed, and wipe_soon tries the folder again.
bool drop(HANDLE handle) {
    for (ULONG flags : {delete_now | posix | even_read_only, delete_now | posix}) {
        disposition_flags disposition = {flags};
        if (SetFileInformationByHandle(handle, disposition_ex, &disposition, sizeof disposition))
            return true;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// The listing classes of NtQueryDirectoryFile and the answers that end a listing, as in
// "NtQueryDirectoryFile function (ntifs.h)" and "FILE_INFORMATION_CLASS (wdm.h)".
constexpr ULONG full_class = 2;      // FileFullDirectoryInformation
constexpr ULONG id_both_class = 37;  // FileIdBothDirectoryInformation
constexpr std::uint32_t no_more_files = 0x80000006;  // STATUS_NO_MORE_FILES
constexpr std::uint32_t no_such_file = 0xC000000F;   // STATUS_NO_SUCH_FILE: nothing matches

using entries = std::vector<std::pair<std::wstring, DWORD>>;

// Appends the names and attributes of one buffer of entries of type T, "." and ".." left out,
// and of the rest only the names that begin with head.
template <class T>
void collect(const void* buffer, const std::wstring& head, entries* found) {
    auto* at = static_cast<const unsigned char*>(buffer);
    for (;;) {
        auto* entry = reinterpret_cast<const T*>(at);
        std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L".." && name.substr(0, head.size()) == head)
            found->emplace_back(name, entry->FileAttributes);
        if (entry->NextEntryOffset == 0) return;
        at += entry->NextEntryOffset;
    }
}

// Lists a folder through its handle into found, keeping only the names that begin with head
// (every name when it is empty). The system is asked with head and "*" as the mask, so that it
// hands back only those names and a temporary folder with hundreds of thousands of other entries
// costs no more than the file system's reading it once; the names are checked once more here, in
// case a file system takes the mask otherwise. False when the listing failed:
// a folder that cannot be listed is never taken for an empty one. The listing starts again from
// the top on every call, because the handle remembers how far its last listing went and a
// folder tried again through the same hold must be seen whole. FileIdBothDirectoryInformation
// first; a file system that refuses that class is asked for FileFullDirectoryInformation, which
// carries the same names and attributes.
bool listing(HANDLE handle, entries* found, const std::wstring& head = L"") {
    std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the entries
    std::wstring pattern = head.empty() ? L"" : head + L"*";
    UNICODE_STRING mask = {};
    mask.Length = mask.MaximumLength = static_cast<USHORT>(pattern.size() * sizeof(wchar_t));
    mask.Buffer = pattern.data();
    for (ULONG kind : {id_both_class, full_class}) {
        found->clear();
        for (bool first = true;; first = false) {
            IO_STATUS_BLOCK io = {};
            auto result = static_cast<std::uint32_t>(call(
                "ntdll.dll", "NtQueryDirectoryFile", handle, nullptr, nullptr, nullptr, &io,
                buffer.data(), static_cast<ULONG>(buffer.size() * sizeof buffer[0]), kind, FALSE,
                pattern.empty() ? nullptr : &mask, first ? TRUE : FALSE));
            if (result == no_more_files || (first && result == no_such_file)) return true;
            if (!succeeded(result)) {
                found->clear();
                if (first && kind == id_both_class) break;  // refused: the other class
                return false;
            }
            // "NtQueryDirectoryFile function (ntifs.h)": a successful call that returns data
            // gives the number of bytes it wrote in Information. A success that wrote nothing
            // ends the listing as "no more files" does: the buffer still holds the last answer,
            // and reading it again would go round without end.
            if (io.Information == 0) return true;
            if (kind == id_both_class)
                collect<FILE_ID_BOTH_DIR_INFO>(buffer.data(), head, found);
            else
                collect<FILE_FULL_DIR_INFO>(buffer.data(), head, found);
        }
    }
    return false;
}

// True when the folder lists, and lists nothing.
bool bare(HANDLE handle) {
    entries left;
    return listing(handle, &left) && left.empty();
}

// Opens an entry of a held folder by its name relative to the folder's handle, as itself when it
// is a link; an empty name opens the folder itself again, wherever it now is. Null when it cannot
// be opened.
HANDLE open_entry(HANDLE within, const std::wstring& name, DWORD access, DWORD sharing) {
    if (name.size() > 32767) return nullptr;  // longer than any name a relative open can take
    UNICODE_STRING relative;
    relative.Length = relative.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    relative.Buffer = const_cast<wchar_t*>(name.c_str());
    OBJECT_ATTRIBUTES where = {};
    where.Length = sizeof where;
    where.RootDirectory = within;
    where.ObjectName = &relative;
    IO_STATUS_BLOCK io = {};
    HANDLE entry = nullptr;
    word result = call("ntdll.dll", "NtOpenFile", &entry, access, &where, &io, sharing,
                       FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                           FILE_SYNCHRONOUS_IO_NONALERT);
    return succeeded(result) ? entry : nullptr;
}

// Exchanges the hold on a folder for one with other access, on the very same folder. The old hold
// refuses every open that asks for DELETE, its own process's too ("CreateFileW function
// (fileapi.h)": the sharing mode governs every later open), so a hold with DELETE cannot be
// opened beside it. A handle with attribute access alone counts for no sharing (that page
// speaks of sharing for read, write and delete access only; measured under Wine 8: such a handle
// neither blocks a rename nor is blocked by a hold), so one is opened first, the old hold
// closed, and the new one opened through that handle with an empty name, which names the
// handle's own folder wherever it now is (measured under Wine 8 across a rename). For the moment
// between the two, another program could rename the folder, but not make the removal work on
// anything else: it goes on through these handles only. (Wine 8 accepts the delete marks set
// below a folder renamed in that moment and then deletes nothing at the close, measured: there
// the folder stays, whole, where it was renamed to.) clear makes the exchange before it
// touches anything inside. True when the new hold has the access asked; else the folder is held
// as before where it can be, and at least named by the handle in held.
bool rehold(HANDLE* held, DWORD access) {
    HANDLE named = open_entry(*held, L"", FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (!named) return false;
    CloseHandle(*held);
    HANDLE next = open_entry(named, L"", access, share_no_delete);
    bool got = next != nullptr;
    // Someone still works in the folder (a program that made it its working folder shares no
    // delete): held again as before, for the next try.
    if (!next) next = open_entry(named, L"", holding, share_no_delete);
    if (next) {
        CloseHandle(named);
        *held = next;
    } else {
        *held = named;
    }
    return got;
}

void empty(HANDLE handle, ULONGLONG until = 0);

// True when a bound has passed: a value of GetTickCount64, the milliseconds since the system
// started ("GetTickCount64 function (sysinfoapi.h)"); 0 for none.
bool past(ULONGLONG until) { return until != 0 && GetTickCount64() > until; }

// The attributes a program may set ("SetFileAttributesW function (fileapi.h)"); the others, such
// as the folder's or a link's own, are the system's to keep.
constexpr DWORD settable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NORMAL |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;

// Removes what an open handle holds, seen with the given attributes in its folder's listing: a
// folder with everything in it, any other entry as it is. A folder is marked only once it lists
// nothing more: an entry that another program still holds keeps its name with the classic
// delete, and Wine 8 accepts the mark on a folder that is not empty and then keeps the folder
// when the handle is closed (measured). A link goes only as itself, and only when the handle
// holds the link: Wine opens what a link made on the Linux side points to and shows the link
// only in the listing and through the path, so there the link stays and its target is never
// touched.
// The delete comes first, with the flag that ignores the read-only attribute where the system
// knows it (see drop). Attributes belong to the file, not to one of its names: by "Hard links and
// junctions", a change of a file's attributes through one hard link is a change for every other,
// so clearing the read-only attribute through a link in a leftover folder would change a file
// elsewhere. The attribute is cleared only where the delete was refused for it (a read-only file
// is refused with STATUS_CANNOT_DELETE, "FILE_DISPOSITION_INFORMATION_EX structure (ntddk.h)",
// which SetFileInformationByHandle reports as ERROR_ACCESS_DENIED, measured under Wine 8) and the
// file has exactly one name (nNumberOfLinks, "BY_HANDLE_FILE_INFORMATION structure
// (fileapi.h)"); any other such entry stays as it is, and with it its folder.
void remove(HANDLE entry, DWORD seen, ULONGLONG until = 0) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(entry, &info)) return;
    DWORD own = info.dwFileAttributes;
    bool is_link = ((seen | own) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (is_link && !(own & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (!is_link && (seen & FILE_ATTRIBUTE_DIRECTORY) && (own & FILE_ATTRIBUTE_DIRECTORY)) {
        empty(entry, until);
        if (!bare(entry)) return;
    }
    if (drop(entry)) return;
    if (!(own & FILE_ATTRIBUTE_READONLY) || GetLastError() != ERROR_ACCESS_DENIED ||
        info.nNumberOfLinks != 1)
        return;
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = own & settable & ~FILE_ATTRIBUTE_READONLY;
    if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic)) drop(entry);
}

// Removes every entry of a held folder: files, links as links, and folders with everything in
// them, each held the same way while it is emptied. Failures are passed over. Once the bound
// until has passed, no further entry is begun.
void empty(HANDLE handle, ULONGLONG until) {
    entries found;
    listing(handle, &found);
    for (const auto& [name, seen] : found) {
        if (past(until)) return;
        bool subfolder = (seen & FILE_ATTRIBUTE_DIRECTORY) && !(seen & FILE_ATTRIBUTE_REPARSE_POINT);
        HANDLE entry = subfolder
                           ? open_entry(handle, name, held_folder, share_no_delete)
                           : open_entry(handle, name,
                                        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!entry) continue;
        remove(entry, seen, until);
        CloseHandle(entry);
    }
}

// Empties the held folder and marks it for deletion; true when it goes as its hold is closed.
// The hold is first exchanged for one that may delete (see rehold), before anything inside is
// touched, so that all the emptying goes through the hold that deletes; where that cannot be had
// (a program still has the folder as its working folder), what can go still goes through the
// hold as it is. The folder is marked only once it lists nothing more (see remove); when it
// cannot be, the hold goes back to one without DELETE, so that the folder can be a working
// folder again while it waits for the next try. Never throws.
bool clear(HANDLE* held) {
    try {
        bool deleting = rehold(held, held_folder);
        empty(*held);
        if (deleting && bare(*held) && drop(*held)) return true;
        if (deleting) rehold(held, holding);
        return false;
    } catch (...) {
        return false;
    }
}

// True when the folder lies on another computer's share, where a removal can wait for a server
// that is gone ("FILE_FS_DEVICE_INFORMATION structure (ntddk.h)": FILE_REMOTE_DEVICE).
bool remote(HANDLE handle) {
    struct {
        ULONG type;
        ULONG characteristics;
    } device = {};
    IO_STATUS_BLOCK io = {};
    constexpr ULONG device_class = 4;  // FileFsDeviceInformation
    constexpr ULONG remote_device = 0x10;
    word result = call("ntdll.dll", "NtQueryVolumeInformationFile", handle, &io, &device,
                       static_cast<ULONG>(sizeof device), device_class);
    return succeeded(result) && (device.characteristics & remote_device);
}

// The folders that wipe_soon could not remove at once, each with the tick count up to which the
// retry thread tries it and whether it lies on a share; working says that thread runs. One thread serves every folder, so a
// second download while the first folder is still being tried adds to the same list. Made once
// and never destroyed: the thread may still be asleep when the process ends.
struct waiting_folder {
    HANDLE held;
    ULONGLONG until;
    bool remote;
};
struct retries {
    std::mutex guard;
    std::vector<waiting_folder> pending;
    bool working = false;
};

retries& later() {
    static retries* one = new retries;
    return *one;
}

// The retry thread: every retry_pause, one try for each folder whose time has not run out and
// that does not lie on another computer's share (a try there could wait for a server that is
// gone, and so could wipe_at_close, which waits for the try under way); a folder that goes loses
// its hold. Ends when no folder is left to try; a folder whose time ran out, or on a share, keeps
// its hold for wipe_at_close. No exception leaves it.
void retry() {
    try {
        retries& state = later();
        for (;;) {
            Sleep(retry_pause);
            std::lock_guard<std::mutex> lock(state.guard);
            ULONGLONG now = GetTickCount64();
            bool waiting = false;
            for (auto it = state.pending.begin(); it != state.pending.end();) {
                // A late wake-up never tries after the time has run out.
                if (now > it->until || it->remote) {
                    ++it;
                } else if (clear(&it->held)) {
                    CloseHandle(it->held);
                    it = state.pending.erase(it);
                } else {
                    waiting = true;
                    ++it;
                }
            }
            if (!waiting) {
                state.working = false;
                return;
            }
        }
    } catch (...) {
        // The lock itself failed: wipe_at_close still tries what is left, and the next wipe_soon starts
        // a new thread.
        try {
            std::lock_guard<std::mutex> lock(later().guard);
            later().working = false;
        } catch (...) {
        }
    }
}

// True for prefix followed by one or more decimal digits and nothing else: the names scratch
// gives.
bool leftover(const std::wstring& name, const std::wstring& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] < L'0' || name[i] > L'9') return false;
    return true;
}

// What the thread of wipe_leftovers_within is to do: wipe_leftovers with these arguments. The
// thread owns it and frees it when it has done; a thread that the process ends first leaves it.
struct sweep_order {
    std::string parent, prefix;
    ULONGLONG until;
};

// The body of that thread. It touches nothing of the process that is destroyed when main
// returns: the lookup's tables are made once and never destroyed (ui/calls.cpp), and the rest is
// its own. A thread that main no longer waits for is simply ended with the process ("ExitProcess
// function (processthreadsapi.h)": the other threads are ended first, without any notice). A
// call of it that is still with a network server then is asked to cancel, and until it has
// come back the system keeps the ended process's object ("TerminateProcess function
// (processthreadsapi.h)"); no window, no code of the assistant and nothing of the member waits
// for that.
DWORD WINAPI sweep(void* order) {
    std::unique_ptr<sweep_order> mine(static_cast<sweep_order*>(order));
    wipe_leftovers(mine->parent, mine->prefix, mine->until);  // never throws
    return 0;
}

}  // namespace

std::string temporary() {
    const char* function = address("kernel32.dll", "GetTempPath2W") ? "GetTempPath2W" : "GetTempPathW";
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD n = static_cast<DWORD>(
            call("kernel32.dll", function, static_cast<DWORD>(buffer.size()), buffer.data()));
        if (n == 0) return "";
        if (n < buffer.size()) return utf8(buffer.data());
        buffer.resize(n + 1);  // the answer is the size it needs
    }
}

std::uint32_t random32() {
    std::uint32_t number = 0;
    // BCRYPT_USE_SYSTEM_PREFERRED_RNG (2): the system's generator, no algorithm handle needed.
    if (succeeded(call("bcrypt.dll", "BCryptGenRandom", nullptr, &number, sizeof number, 2))) return number;
    // Without the generator the names only need to differ from one try to the next.
    static std::uint32_t spread = GetCurrentProcessId() * 2654435761u;
    LARGE_INTEGER now = {};
    QueryPerformanceCounter(&now);
    spread = spread * 1664525u + 1013904223u;
    return spread ^ static_cast<std::uint32_t>(now.QuadPart);
}

std::string scratch(const std::string& parent, const std::string& prefix, std::uint32_t (*next)(),
                    std::string* made, HANDLE* held) {
    std::string error;
    for (int attempt = 0; attempt < scratch_attempts; ++attempt) {
        std::string path = join(parent, prefix + std::to_string(next()));
        // The system's own translation of the path, as CreateDirectoryW makes it (a BOOLEAN
        // answer: only its low byte counts).
        UNICODE_STRING name = {};
        if (!(call("ntdll.dll", "RtlDosPathNameToNtPathName_U", utf16(path).c_str(), &name, nullptr,
                   nullptr) & 0xff))
            return failure("mkdir", path, ERROR_PATH_NOT_FOUND);
        OBJECT_ATTRIBUTES where = {};
        where.Length = sizeof where;
        where.ObjectName = &name;
        where.Attributes = OBJ_CASE_INSENSITIVE;  // not inheritable: no child gets the hold
        IO_STATUS_BLOCK io = {};
        HANDLE hold = nullptr;
        // Created and held in one step: no security descriptor, so the folder takes the access
        // rights of its parent. The hold shares reading and writing, so that others may list the
        // folder and open it as their working folder; writing a file into it or running a
        // program from it does not open the folder itself. It shares no deleting, which renaming
        // needs, and asks for none itself (see holding).
        word result = call("ntdll.dll", "NtCreateFile", &hold, holding, &where, &io, nullptr,
                           FILE_ATTRIBUTE_NORMAL, share_no_delete, FILE_CREATE,
                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                               FILE_OPEN_FOR_BACKUP_INTENT,
                           nullptr, 0);
        call("ntdll.dll", "RtlFreeUnicodeString", &name);
        if (succeeded(result)) {
            *made = path;
            *held = hold;
            return "";
        }
        DWORD reason = static_cast<DWORD>(
            call("ntdll.dll", "RtlNtStatusToDosError", static_cast<std::uint32_t>(result)));
        error = failure("mkdir", path, reason);
        if (reason != ERROR_ALREADY_EXISTS && reason != ERROR_FILE_EXISTS) break;
    }
    return error;
}

void wipe_soon(HANDLE held) {
    if (!held || held == INVALID_HANDLE_VALUE) return;
    // The folder has been held since it was created, so the handle names the very folder that
    // was made.
    if (clear(&held)) {
        CloseHandle(held);
        return;
    }
    bool kept = false;
    try {
        retries& state = later();
        bool shared = remote(held);
        std::lock_guard<std::mutex> lock(state.guard);
        state.pending.push_back({held, GetTickCount64() + retry_span, shared});
        kept = true;
        // A folder on a share is not tried again (see retry): it waits for wipe_at_close.
        if (!shared && !state.working) {
            std::thread(retry).detach();
            state.working = true;
        }
    } catch (...) {
        // Without a thread the hold waits for wipe_at_close; without room in the list it is closed and
        // the folder is left for wipe_leftovers_within when the window closes or for a later run.
    }
    if (!kept) CloseHandle(held);
}

void wipe_at_close() {
    try {
        retries& state = later();
        std::lock_guard<std::mutex> lock(state.guard);
        // The guard is the retry thread's while it makes a try: a try under way is waited for.
        for (waiting_folder& still : state.pending) {
            if (!still.remote) clear(&still.held);
            CloseHandle(still.held);
        }
        state.pending.clear();
    } catch (...) {
    }
}

void wipe_leftovers(const std::string& parent, const std::string& prefix, ULONGLONG until) {
    HANDLE parent_handle = INVALID_HANDLE_VALUE;
    // No exception may leave: nothing of this may stop the download or the end of the run.
    try {
        if (past(until)) return;
        parent_handle = CreateFileW(utf16(parent).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (parent_handle == INVALID_HANDLE_VALUE) return;
        // Within a bound, a temporary folder on a share is left alone: a server that is gone
        // could keep any call there waiting past it. An open or a check for a share that came
        // back only after the bound begins nothing more.
        if (until != 0 && (past(until) || remote(parent_handle) || past(until))) {
            CloseHandle(parent_handle);
            return;
        }
        std::wstring head = utf16(prefix);
        entries found;
        listing(parent_handle, &found, head);
        for (const auto& [name, seen] : found) {
            if (past(until)) break;
            if (!leftover(name, head) || !(seen & FILE_ATTRIBUTE_DIRECTORY)) continue;
            // Opened for deleting, without delete sharing: a folder that a running assistant
            // holds shares no delete and so cannot be opened this way, and stays; from here on
            // this one cannot be renamed away.
            HANDLE entry = open_entry(parent_handle, name, held_folder, share_no_delete);
            if (!entry) continue;
            // The path is read once more now that the hold is in place, because Wine opens what a
            // link points to and reports the link only through the path and the listing.
            DWORD now = GetFileAttributesW(utf16(join(parent, utf8(name.c_str()))).c_str());
            if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
                remove(entry, seen | (now & FILE_ATTRIBUTE_REPARSE_POINT), until);
            CloseHandle(entry);
        }
    } catch (...) {
    }
    if (parent_handle != INVALID_HANDLE_VALUE) CloseHandle(parent_handle);
}

void wipe_leftovers_within(const std::string& parent, const std::string& prefix, DWORD span) {
    try {
        ULONGLONG until = GetTickCount64() + span;
        auto order = std::make_unique<sweep_order>(sweep_order{parent, prefix, until});
        HANDLE thread = CreateThread(nullptr, 0, sweep, order.get(), 0, nullptr);
        if (!thread) return;  // no thread: no removal this time, the next run tries again
        order.release();      // the thread's own from here on
        // Waited for by the bound's own clock: a wait's time-out can end a moment before the
        // tick count has passed the bound, and the thread would then still begin a call. Once
        // this returns without the thread, the bound has passed for it too.
        for (ULONGLONG now; (now = GetTickCount64()) <= until;)
            if (WaitForSingleObject(thread, static_cast<DWORD>(until - now + 1)) != WAIT_TIMEOUT) break;
        CloseHandle(thread);
    } catch (...) {
    }
}
