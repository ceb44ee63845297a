// Download and installation of the official client: the system's own curl.exe fetches the
// installer into a fresh temporary directory, the file must have exactly the expected size limit
// and SHA-256 before the shell starts it (so that it can ask for elevation), and the directory is
// removed again on every way out.
#include "client/download.h"

#include <objbase.h>
#include <shellapi.h>

#include <memory>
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

// Removes the directory tree on every way out of install, an exception's included.
struct scratch_guard {
    std::string path;
    ~scratch_guard() { wipe(path); }
};

// Steps after the directory exists: download, check, run. Returns the text for the user.
std::string fetch(const std::string& directory) {
    std::string installer = join(directory, installer_name);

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
    error = sha256(file, installer, installer_limit, &count, &digest);
    if (!CloseHandle(file) && error.empty()) error = failure("close", installer, GetLastError());
    if (!error.empty()) return error;
    if (count != static_cast<std::uint64_t>(size.QuadPart) || digest != installer_sha256)
        return mismatch;

    // Through the shell, so that the installer can ask for elevation; its window belongs to ours.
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
    if (path.empty()) return;  // "" + "\\*" would name the root of the current drive
    std::wstring root = utf16(path);
    // The folder itself, not what it may point to, is held without delete sharing while its
    // entries go, so that it cannot be renamed away and replaced by a link meanwhile. Both the
    // path's and the handle's attributes must show a plain folder (Wine reports a link only
    // through the path).
    DWORD attributes = GetFileAttributesW(root.c_str());
    HANDLE self = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                      ? INVALID_HANDLE_VALUE
                      : CreateFileW(root.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (self == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(self, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link put in the folder's place (a junction or symbolic link) loses only the link;
        // its target and everything in it stay untouched.
        if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
        RemoveDirectoryW(root.c_str());
        return;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring entry = root + L"\\" + name;
            // A read-only file cannot be deleted until the attribute is gone.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesW(entry.c_str(), found.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW(entry.c_str());
            else if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                RemoveDirectoryW(entry.c_str());  // a link: only the link goes, not its target
            else
                wipe(utf8(entry.c_str()));
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    CloseHandle(self);
    RemoveDirectoryW(root.c_str());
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
