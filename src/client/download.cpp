// Download and installation of the official client: the system's own curl.exe fetches the
// installer into a fresh temporary folder (client/scratch), the file must be no reparse point,
// be larger than 0 and smaller than the size limit, and have the expected SHA-256 over all of
// its bytes before the shell starts it (so that it can ask for elevation), and the folder is
// removed again on every way out (in the background for a few seconds when the installer's file
// is still in use).
#include "client/download.h"

#include <shellapi.h>

#include <memory>
#include <vector>

#include "client/command.h"
#include "client/contract.h"
#include "client/paths.h"
#include "client/process.h"
#include "client/scratch.h"
#include "ui/taskbar.h"
#include "ui/unicode.h"
#include "ui/window.h"

static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "the shell expects the 64-bit layout");

namespace {

const char* const invalid_size = "Ung\u00fcltige Installergr\u00f6\u00dfe";
// An installer whose digest is not the expected one.
const char* const wrong_digest = "Pr\u00fcfsumme stimmt nicht; Installation abgebrochen";
// A link at the installer's name is told to the member in the same words: what the shell would
// start is not the file whose digest is checked.
const char* const link_at_name = wrong_digest;

// Closes a handle on every way out.
struct closer {
    HANDLE handle;
    ~closer() { CloseHandle(handle); }
};

// Removes the temporary folder through its hold on every way out of install, an exception's
// included; what cannot go at once (the installer's file is still in use for a moment) is tried
// again in the background, so the client's start never waits for it.
struct wiper {
    HANDLE held;
    ~wiper() { wipe_soon(held); }
};

// Runs the system's download tool for the installer into the given path. Returns the text for
// the user.
std::string download(const std::string& installer) {
    std::string system32 = system_folder();
    if (system32.empty()) return "Windows-Systemverzeichnis nicht gefunden";
    std::string tool = join(system32, "curl.exe");
    if (GetFileAttributesW(utf16(tool).c_str()) == INVALID_FILE_ATTRIBUTES)
        return "Windows-Downloadfunktion fehlt. Bitte die manuelle Einrichtung verwenden.";

    std::string address = std::string("https://") + vendor_host + installer_path;
    std::vector<std::string> arguments = {
        "-q", "--fail", "--silent", "--show-error", "--proto", "=https",
        "--max-time", "480", "--connect-timeout", "30",
        "--max-filesize", std::to_string(installer_limit),
        "--output", installer, address};
    DWORD code = 0;
    // The taskbar button shows the file growing while the tool runs, and once more what arrived.
    follow(installer, installer_size);
    // Hidden, and its output and error output share one pipe that is read to the end and thrown
    // away: the tool's own messages never reach the member.
    std::string error = execute(tool, arguments, true, true, nullptr, &code);
    settle();
    if (error.empty() && code != 0) error = exit_status(code);
    if (!error.empty())
        return "Download fehlgeschlagen: " + error +
               ". Bitte bei Bedarf die manuelle Einrichtung verwenden.";
    return "";
}

// Checks the open installer and closes it on every way out: no reparse point, a size above 0 and
// below the limit, as many bytes read as that size, and the SHA-256 of those bytes the expected
// one. The digest pins the bytes, so the size is not compared with the expected size, which only
// scales the taskbar progress. Returns the text for the user.
std::string verify(HANDLE file, const std::string& installer) {
    // The handle is the entry at the installer's name itself (take). Had the opens followed a
    // symbolic link that another program put there (the folder's hold keeps the folder in place,
    // not what is made inside it), the check would hold and hash the link's target while the shell
    // resolves the name once more when it starts it. FILE_ATTRIBUTE_TAG_INFO
    // ("GetFileInformationByHandleEx function (winbase.h)", "FILE_ATTRIBUTE_TAG_INFO structure
    // (winbase.h)") tells of a reparse point of any kind, and any is refused. Wine 8 makes no
    // Windows link, so under Wine only plain files are seen here.
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
        DWORD reason = GetLastError();
        CloseHandle(file);
        return failure("stat", installer, reason);
    }
    if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(file);
        return link_at_name;
    }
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
        return wrong_digest;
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
        started = static_cast<BOOL>(call(shell_library, shell_function, &info));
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

// Opens the installer twice, both times as the entry at its name itself, never what a link there
// points to (FILE_FLAG_OPEN_REPARSE_POINT, "CreateFileW function (fileapi.h)"): file for the
// check, which closes it, and hold, kept until the installer has ended. The hold shares reading
// only, so from then on no other program can change, rename or delete the file, and what the
// shell starts is the very file that was checked. A virus scanner is reported to open a new
// program file as soon as it is written: the two opens are tried again together while the file
// is in use, or while access is denied, as some scanners answer instead (patiently,
// in_use_or_scanned). The download tool has just written the file into the assistant's own held
// folder, so a denial there cannot be for good; a file the scanner takes away is reported with
// the last try's answer. Gives 0, or the system's error code with neither handle open.
DWORD take(const std::string& installer, HANDLE* file, HANDLE* hold) {
    std::wstring path = utf16(installer);
    return patiently([&] {
        *file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (*file == INVALID_HANDLE_VALUE) return GetLastError();
        *hold = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (*hold != INVALID_HANDLE_VALUE) return DWORD(0);
        DWORD reason = GetLastError();
        CloseHandle(*file);
        *file = INVALID_HANDLE_VALUE;
        return reason;
    }, in_use_or_scanned);
}

// Steps after the directory exists: download, check, run. Returns the text for the user.
std::string fetch(const std::string& directory) {
    std::string installer = join(directory, installer_name);
    if (std::string error = download(installer); !error.empty()) return error;
    show(bar::indeterminate);  // the check of size and digest

    HANDLE file = INVALID_HANDLE_VALUE, hold = INVALID_HANDLE_VALUE;
    if (DWORD reason = take(installer, &file, &hold)) return failure("open", installer, reason);
    closer pinned{hold};
    if (std::string error = verify(file, installer); !error.empty()) return error;
    show(bar::none);  // the installer's window shows its own progress
    return shell_start(installer);
}

}  // namespace

std::string sha256(HANDLE file, const std::string& path, std::uint64_t limit, std::uint64_t* count,
                   std::string* digest) {
    *count = 0;
    digest->clear();
    word algorithm = 0, hash = 0;
    if (succeeded(call("bcrypt.dll", "BCryptOpenAlgorithmProvider", &algorithm, L"SHA256", nullptr, 0)) &&
        !succeeded(call("bcrypt.dll", "BCryptCreateHash", algorithm, &hash, nullptr, 0, nullptr, 0, 0)))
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
        if (hashed && !succeeded(call("bcrypt.dll", "BCryptHashData", hash, buffer.get(), got, 0)))
            hashed = false;
    }

    unsigned char value[32];
    if (hashed && succeeded(call("bcrypt.dll", "BCryptFinishHash", hash, value, sizeof value, 0))) {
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
    // What earlier runs left behind goes first; this never shows or stops anything.
    wipe_leftovers(parent, scratch_prefix);
    std::string directory;
    HANDLE held = nullptr;
    if (std::string error = scratch(parent, scratch_prefix, random32, &directory, &held);
        !error.empty())
        return error;
    wiper removal{held};
    return fetch(directory);
}
