// Download and installation of the official client: the system's own curl.exe fetches the
// installer into a fresh temporary directory, the file must have exactly the expected size limit
// and SHA-256 before the shell starts it (so that it can ask for elevation), and the directory is
// removed again on every way out.
#include "client/download.h"

#include <objbase.h>
#include <shellapi.h>
#include <winternl.h>

#include <memory>
#include <utility>
#include <vector>

#include "client/command.h"
#include "client/contract.h"
#include "client/paths.h"
#include "client/process.h"
#include "setup/text.h"

static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the shell expects the 64-bit layout");

namespace {

const char* const scratch_prefix = "Tavrelon-TS3-";
const char* const invalid_size = "Ung\u00fcltige Installergr\u00f6\u00dfe";
const char* const mismatch = "Pr\u00fcfsumme stimmt nicht; Installation abgebrochen";

// BCrypt answers with an NTSTATUS in the low 32 bits; negative values are failures.
bool ok(word status) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(status)) >= 0; }

// The folder that GetTempPath2W reports, or GetTempPathW on systems that lack it (Wine 8,
// Windows before 11); "" when neither answers.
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

// Closes a handle on every way out.
struct closer {
    HANDLE handle;
    ~closer() { CloseHandle(handle); }
};

// COM on this thread while the object lives: apartment-threaded, without OLE1 DDE, through ole32
// from the system directory. Left again only when this object joined it; a thread that was
// already in another apartment keeps what it had.
struct apartment {
    bool joined = false;
    apartment() {
        word result = call("ole32.dll", "CoInitializeEx", nullptr,
                           COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // S_OK or S_FALSE (already an apartment of this kind) must each be balanced by one
        // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be.
        joined = static_cast<std::int32_t>(static_cast<std::uint32_t>(result)) >= 0;
    }
    ~apartment() {
        if (joined) call("ole32.dll", "CoUninitialize");
    }
};

// What the removal asks of a folder it empties: listing it, reading and changing attributes,
// deleting it. Opened without delete sharing, such a handle keeps the folder where it is.
constexpr DWORD held_folder =
    DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

// True when both the attributes the listing or path gave and those of the open handle show a
// folder that is no link.
bool plain_folder(HANDLE handle, DWORD seen) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (seen == INVALID_FILE_ATTRIBUTES || !GetFileInformationByHandle(handle, &info)) return false;
    DWORD both = seen | info.dwFileAttributes;
    return !(both & FILE_ATTRIBUTE_REPARSE_POINT) && (seen & FILE_ATTRIBUTE_DIRECTORY) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Marks what the handle names for deletion; it goes when the last handle to it is closed. For a
// link opened as itself that is the link, never its target.
void drop(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// The names and attributes of a held folder's entries, "." and ".." left out, read through the
// handle itself.
std::vector<std::pair<std::wstring, DWORD>> listing(HANDLE folder) {
    std::vector<std::pair<std::wstring, DWORD>> found;
    std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the entries
    while (GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof buffer[0]))) {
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

// Removes every entry of a held folder: files, links as links, and folders with everything in
// them, each held the same way while it is emptied. Failures are passed over.
void empty(HANDLE folder) {
    for (const auto& [name, seen] : listing(folder)) {
        if (name.size() > 32767) continue;  // longer than any name a relative open can take
        bool subfolder = (seen & FILE_ATTRIBUTE_DIRECTORY) && !(seen & FILE_ATTRIBUTE_REPARSE_POINT);
        HANDLE entry = subfolder
                           ? open_entry(folder, name, held_folder, FILE_SHARE_READ | FILE_SHARE_WRITE)
                           : open_entry(folder, name,
                                        DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        if (!entry) continue;
        if (seen & FILE_ATTRIBUTE_READONLY) {
            // A read-only entry cannot be deleted until the attribute is gone.
            FILE_BASIC_INFO basic = {};
            basic.FileAttributes = seen & ~FILE_ATTRIBUTE_READONLY;
            if (!basic.FileAttributes) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
            SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
        }
        if (subfolder && plain_folder(entry, seen)) empty(entry);
        drop(entry);
        CloseHandle(entry);
    }
}

// Removes the directory tree on every way out of install, an exception's included.
struct scratch_guard {
    std::string path;
    ~scratch_guard() { wipe(path); }
};

// Runs the system's download tool for the installer into the given path. Returns the text for
// the user.
std::string download(const std::string& installer) {
    std::string root = variable(L"SystemRoot");
    if (root.empty()) return "Windows-Systemverzeichnis nicht gefunden";
    std::string tool = join(join(root, "System32"), "curl.exe");
    if (GetFileAttributesW(utf16(tool).c_str()) == INVALID_FILE_ATTRIBUTES)
        return "Windows-Downloadfunktion fehlt. Bitte die manuelle Einrichtung verwenden.";

    std::string address = std::string("https://") + vendor_host + installer_path;
    std::vector<std::string> arguments = {
        "-q", "--fail", "--silent", "--show-error", "--proto", "=https",
        "--max-time", "480", "--connect-timeout", "30", "--max-filesize", "209715200",
        "--output", installer, address};
    DWORD code = 0;
    // Hidden, and its output and error output share one pipe that is read to the end and thrown
    // away: the tool's own messages never reach the member.
    std::string error = execute(tool, arguments, true, true, nullptr, &code);
    if (error.empty() && code != 0) error = exit_status(code);
    if (!error.empty())
        return "Download fehlgeschlagen: " + error +
               ". Bitte bei Bedarf die manuelle Einrichtung verwenden.";
    return "";
}

// Checks the open installer's size and SHA-256 against the expected ones, and closes it on every
// way out. Returns the text for the user.
std::string verify(HANDLE file, const std::string& installer) {
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file, &size)) {
        DWORD reason = GetLastError();
        CloseHandle(file);
        return failure("stat", installer, reason);
    }
    if (size.QuadPart <= 0 || static_cast<std::uint64_t>(size.QuadPart) >= installer_limit) {
        CloseHandle(file);
        return invalid_size;
    }
    std::uint64_t count = 0;
    std::string digest;
    std::string error = sha256(file, installer, installer_limit, &count, &digest);
    if (!CloseHandle(file) && error.empty()) error = failure("close", installer, GetLastError());
    if (!error.empty()) return error;
    if (count != static_cast<std::uint64_t>(size.QuadPart) || digest != installer_sha256)
        return mismatch;
    return "";
}

// Starts the installer through the shell, so that it can ask for elevation, with its window
// belonging to ours, and waits for it to end. Returns the text for the user.
std::string shell_start(const std::string& installer) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.hwnd = window;
    info.lpVerb = p("open");
    info.lpFile = p(installer);
    info.nShow = SW_SHOWNORMAL;
    // The shell may hand the start to COM objects, so this thread joins COM as a single-threaded
    // apartment for the call, as the shell asks of its callers.
    BOOL started = FALSE;
    {
        apartment com;
        started = static_cast<BOOL>(call("shell32.dll", "ShellExecuteExW", &info));
    }
    if (!started) return "Installation wurde nicht gestartet oder abgelehnt";
    if (!info.hProcess) return "Installationsstatus unbekannt";
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hProcess);
    if (exit_code != 0) return "Installer beendet mit Code " + std::to_string(exit_code);
    return "";
}

// Steps after the directory exists: download, check, run. Returns the text for the user.
std::string fetch(const std::string& directory) {
    std::string installer = join(directory, installer_name);
    if (std::string error = download(installer); !error.empty()) return error;

    HANDLE file = CreateFileW(utf16(installer).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failure("open", installer, GetLastError());
    // A second handle, held until the installer has ended, shares reading only: from here on no
    // other program can change, rename or delete the file, so what the shell starts is the very
    // file whose size and digest were checked.
    HANDLE hold = CreateFileW(utf16(installer).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
        DWORD reason = GetLastError();
        CloseHandle(file);
        return failure("open", installer, reason);
    }
    closer release{hold};
    if (std::string error = verify(file, installer); !error.empty()) return error;
    return shell_start(installer);
}

}  // namespace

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
                    std::string* made) {
    std::string error;
    for (int attempt = 0; attempt < scratch_attempts; ++attempt) {
        std::string path = join(parent, prefix + std::to_string(next()));
        // No security attributes: the directory takes the access rights of its parent.
        if (CreateDirectoryW(utf16(path).c_str(), nullptr)) {
            *made = path;
            return "";
        }
        DWORD reason = GetLastError();
        error = failure("mkdir", path, reason);
        if (reason != ERROR_ALREADY_EXISTS && reason != ERROR_FILE_EXISTS) break;
    }
    return error;
}

void wipe(const std::string& path) {
    if (path.empty()) return;
    // No exception may leave: this runs in a destructor on every way out of install.
    try {
        std::wstring root = utf16(path);
        // The folder itself, not what it may point to, is held until it is gone. The handle has
        // list access (a handle with attribute access alone takes part in no sharing check)
        // and does not share deleting, so no other program can open the folder for deleting,
        // which renaming it needs: it cannot be moved away and replaced by a link meanwhile.
        // Its entries are listed through this handle, opened relative to it and deleted
        // through their own handles, never by path. The path is read once more, after the
        // hold is in place, because Wine opens what a link points to and reports the link
        // only through the path: both must show a plain folder.
        HANDLE self = CreateFileW(root.c_str(), held_folder, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (self == INVALID_HANDLE_VALUE || !plain_folder(self, GetFileAttributesW(root.c_str()))) {
            // A link put in the folder's place (a junction or symbolic link) loses only the
            // link; its target and everything in it stay untouched.
            if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
            RemoveDirectoryW(root.c_str());
            return;
        }
        empty(self);
        drop(self);
        CloseHandle(self);
    } catch (...) {
    }
}

std::string sha256(HANDLE file, const std::string& path, std::uint64_t limit, std::uint64_t* count,
                   std::string* digest) {
    *count = 0;
    digest->clear();
    word algorithm = 0, hash = 0;
    if (ok(call("bcrypt.dll", "BCryptOpenAlgorithmProvider", &algorithm, L"SHA256", nullptr, 0)) &&
        !ok(call("bcrypt.dll", "BCryptCreateHash", algorithm, &hash, nullptr, 0, nullptr, 0, 0)))
        hash = 0;

    constexpr DWORD piece = 1 << 20;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[piece]);
    std::string error;
    bool hashed = hash != 0 && buffer != nullptr;
    while (buffer && *count < limit) {
        DWORD want = static_cast<DWORD>(limit - *count < piece ? limit - *count : piece);
        DWORD got = 0;
        if (!ReadFile(file, buffer.get(), want, &got, nullptr)) {
            error = failure("read", path, GetLastError());
            break;
        }
        if (got == 0) break;  // end of file
        *count += got;
        if (hashed && !ok(call("bcrypt.dll", "BCryptHashData", hash, buffer.get(), got, 0)))
            hashed = false;
    }

    unsigned char value[32];
    if (hashed && ok(call("bcrypt.dll", "BCryptFinishHash", hash, value, sizeof value, 0))) {
        const char* hex = "0123456789abcdef";
        for (unsigned char byte : value) {
            *digest += hex[byte >> 4];
            *digest += hex[byte & 15];
        }
    }
    if (hash) call("bcrypt.dll", "BCryptDestroyHash", hash);
    if (algorithm) call("bcrypt.dll", "BCryptCloseAlgorithmProvider", algorithm, 0);
    if (!buffer && error.empty()) error = failure("read", path, ERROR_NOT_ENOUGH_MEMORY);
    return error;
}

std::string install() {
    std::string parent = temporary();
    if (parent.empty()) return failure("mkdir", scratch_prefix, GetLastError());
    std::string directory;
    if (std::string error = scratch(parent, scratch_prefix, random32, &directory); !error.empty())
        return error;
    scratch_guard remove{directory};
    return fetch(directory);
}
