// The download's temporary folder. It is created and held in one step, so that there is no
// moment in which it exists and another program could rename it away or put a link in its
// place; it is removed through that same hold. Folders that earlier runs could not remove (the
// assistant was ended, the member logged off, the power went) are removed by the next download.
#include "client/scratch.h"

#include <winternl.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "client/paths.h"
#include "client/process.h"

namespace {

// ntdll answers with an NTSTATUS in the low 32 bits; negative values are failures.
bool ok(word status) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(status)) >= 0; }

// What the removal asks of a folder it empties: listing it, reading and changing attributes,
// deleting it. Opened without delete sharing, such a handle keeps the folder where it is.
constexpr DWORD held_folder =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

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
// itself that is the link, never its target. With POSIX semantics (Windows 10 1709 and later, on
// NTFS) the name goes as soon as this handle is closed, even while another program (a virus
// scanner reading the new installer) still has the file open, so its folder can go too. The
// flag that ignores the read-only attribute came later (1809), and a system that knows POSIX
// semantics but not that flag refuses the whole call, so the call is tried without it next.
// Older systems, FAT volumes and Wine 8 (which answers the class with ERROR_INVALID_PARAMETER)
// refuse both, and the classic FileDispositionInfo follows: the name then stays until the last
// handle to the file is closed, and release tries the folder again.
bool drop(HANDLE handle) {
    for (ULONG flags : {delete_now | posix | even_read_only, delete_now | posix}) {
        disposition_flags disposition = {flags};
        if (SetFileInformationByHandle(handle, disposition_ex, &disposition, sizeof disposition))
            return true;
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// The names and attributes of a held folder's entries, "." and ".." left out, read through the
// handle itself. The listing starts again from the top on every call: the handle remembers how
// far its last listing went, and a folder tried again through the same hold must be seen whole.
std::vector<std::pair<std::wstring, DWORD>> listing(HANDLE folder) {
    std::vector<std::pair<std::wstring, DWORD>> found;
    std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the entries
    for (FILE_INFO_BY_HANDLE_CLASS part = FileIdBothDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder, part, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof buffer[0]));
         part = FileIdBothDirectoryInfo) {
        auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;) {
            auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") found.emplace_back(name, entry->FileAttributes);
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
    return found;
}

// Opens an entry of a held folder by its name relative to the folder's handle, as itself when it
// is a link. Null when it cannot be opened.
HANDLE open_entry(HANDLE folder, const std::wstring& name, DWORD access, DWORD sharing) {
    if (name.size() > 32767) return nullptr;  // longer than any name a relative open can take
    UNICODE_STRING relative;
    relative.Length = relative.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    relative.Buffer = const_cast<wchar_t*>(name.c_str());
    OBJECT_ATTRIBUTES where = {};
    where.Length = sizeof where;
    where.RootDirectory = folder;
    where.ObjectName = &relative;
    IO_STATUS_BLOCK status = {};
    HANDLE entry = nullptr;
    word result = call("ntdll.dll", "NtOpenFile", &entry, access, &where, &status, sharing,
                       FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT |
                           FILE_SYNCHRONOUS_IO_NONALERT);
    return ok(result) ? entry : nullptr;
}

void empty(HANDLE folder);

// Removes what an open handle holds, seen with the given attributes in its folder's listing: a
// folder with everything in it, any other entry as it is. A link goes only as itself, and only
// when the handle holds the link: Wine opens what a link made on the Linux side points to and
// shows the link only in the listing and through the path, so there the link stays and its
// target is never touched.
void remove(HANDLE entry, DWORD seen) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(entry, &info)) return;
    DWORD held = info.dwFileAttributes;
    bool link = ((seen | held) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link && !(held & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    if (held & FILE_ATTRIBUTE_READONLY) {
        // A read-only entry cannot be deleted until the attribute is gone.
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = held & ~FILE_ATTRIBUTE_READONLY;
        if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
    }
    if (!link && (seen & FILE_ATTRIBUTE_DIRECTORY) && (held & FILE_ATTRIBUTE_DIRECTORY)) empty(entry);
    drop(entry);
}

// Removes every entry of a held folder: files, links as links, and folders with everything in
// them, each held the same way while it is emptied. Failures are passed over.
void empty(HANDLE folder) {
    for (const auto& [name, seen] : listing(folder)) {
        bool subfolder = (seen & FILE_ATTRIBUTE_DIRECTORY) && !(seen & FILE_ATTRIBUTE_REPARSE_POINT);
        HANDLE entry = subfolder
                           ? open_entry(folder, name, held_folder, FILE_SHARE_READ | FILE_SHARE_WRITE)
                           : open_entry(folder, name,
                                        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!entry) continue;
        remove(entry, seen);
        CloseHandle(entry);
    }
}

// Empties the held folder and marks it for deletion; true when it goes as its hold is closed.
// The folder is marked only once it lists nothing more: an entry that another program still
// holds keeps its name with the classic delete, and Wine 8 may accept the mark on a folder that
// is not empty and then keep the folder when the hold is closed (measured). Never throws.
bool clear(HANDLE held) {
    try {
        empty(held);
        if (!listing(held).empty()) return false;
        return drop(held);
    } catch (...) {
        return false;
    }
}

// The folders that release could not remove at once, each with the tick count up to which the
// retry thread tries it; working says that thread runs. One thread serves every folder, so a
// second download while the first folder is still being tried adds to the same list. Made once
// and never destroyed: the thread may still be asleep when the process ends.
struct pending {
    std::mutex lock;
    std::vector<std::pair<HANDLE, ULONGLONG>> held;
    bool working = false;
};

pending& later() {
    static pending* one = new pending;
    return *one;
}

// The retry thread: every retry_pause, one try for each folder whose time has not run out; a
// folder that goes loses its hold. Ends when no folder is left to try; a folder whose time ran
// out keeps its hold for tidy. No exception leaves it.
void retry() {
    try {
        pending& state = later();
        for (;;) {
            Sleep(retry_pause);
            std::lock_guard<std::mutex> hold(state.lock);
            ULONGLONG now = GetTickCount64();
            bool waiting = false;
            for (auto it = state.held.begin(); it != state.held.end();) {
                // A late wake-up never tries after the time has run out.
                if (now > it->second) {
                    ++it;
                } else if (clear(it->first)) {
                    CloseHandle(it->first);
                    it = state.held.erase(it);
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
        // The lock itself failed: tidy still tries what is left, and the next release starts
        // a new thread.
        try {
            std::lock_guard<std::mutex> hold(later().lock);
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
    if (ok(call("bcrypt.dll", "BCryptGenRandom", nullptr, &number, sizeof number, 2))) return number;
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
        IO_STATUS_BLOCK status = {};
        HANDLE folder = nullptr;
        // Created and held in one step: no security descriptor, so the folder takes the access
        // rights of its parent; the hold shares reading and writing (the download tool writes
        // into the folder, the installer runs from it) but not deleting, which renaming needs.
        word result = call("ntdll.dll", "NtCreateFile", &folder, held_folder, &where, &status, nullptr,
                           FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
                               FILE_OPEN_FOR_BACKUP_INTENT,
                           nullptr, 0);
        call("ntdll.dll", "RtlFreeUnicodeString", &name);
        if (ok(result)) {
            *made = path;
            *held = folder;
            return "";
        }
        DWORD reason = static_cast<DWORD>(
            call("ntdll.dll", "RtlNtStatusToDosError", static_cast<std::uint32_t>(result)));
        error = failure("mkdir", path, reason);
        if (reason != ERROR_ALREADY_EXISTS && reason != ERROR_FILE_EXISTS) break;
    }
    return error;
}

void wipe(HANDLE held) {
    if (!held || held == INVALID_HANDLE_VALUE) return;
    // The folder has been held since it was created, so the handle names the very folder that
    // was made.
    clear(held);
    CloseHandle(held);
}

void release(HANDLE held) {
    if (!held || held == INVALID_HANDLE_VALUE) return;
    if (clear(held)) {
        CloseHandle(held);
        return;
    }
    bool kept = false;
    try {
        pending& state = later();
        std::lock_guard<std::mutex> hold(state.lock);
        state.held.emplace_back(held, GetTickCount64() + retry_span);
        kept = true;
        if (!state.working) {
            std::thread(retry).detach();
            state.working = true;
        }
    } catch (...) {
        // Without a thread the hold waits for tidy; without room in the list it is closed and
        // the folder is the next download's to sweep.
    }
    if (!kept) CloseHandle(held);
}

void tidy() {
    try {
        pending& state = later();
        std::lock_guard<std::mutex> hold(state.lock);
        for (const auto& [folder, until] : state.held) {
            clear(folder);
            CloseHandle(folder);
        }
        state.held.clear();
    } catch (...) {
    }
}

void sweep(const std::string& parent, const std::string& prefix) {
    HANDLE folder = INVALID_HANDLE_VALUE;
    // No exception may leave: nothing of this may stop the download.
    try {
        folder = CreateFileW(utf16(parent).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (folder == INVALID_HANDLE_VALUE) return;
        std::wstring start = utf16(prefix);
        for (const auto& [name, seen] : listing(folder)) {
            if (!leftover(name, start) || !(seen & FILE_ATTRIBUTE_DIRECTORY)) continue;
            // Held as scratch holds its own, without delete sharing: a folder that a running
            // assistant holds cannot be opened so and stays, and from here on this one cannot be
            // renamed away.
            HANDLE entry = open_entry(folder, name, held_folder, FILE_SHARE_READ | FILE_SHARE_WRITE);
            if (!entry) continue;
            // The path is read once more now that the hold is in place, because Wine opens what a
            // link points to and reports the link only through the path and the listing.
            DWORD now = GetFileAttributesW(utf16(join(parent, utf8(name.c_str()))).c_str());
            if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY))
                remove(entry, seen | (now & FILE_ATTRIBUTE_REPARSE_POINT));
            CloseHandle(entry);
        }
    } catch (...) {
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
}
