// Finding an installed client without the member's help: first the server link's handler that
// the client's installer registers, then the folders the installer uses. Every candidate must
// pass major3. The link handler is taken as the system's registry tool, reg.exe, shows it: that
// tool's answer is the one the assistant is designed to follow. But reg.exe writes in the
// console's code page, which can turn the path into another one, so its answer counts only when
// advapi32's own read of the same value gives exactly that path.
#include <algorithm>
#include <string>
#include <vector>

#include "client/contract.h"
#include "client/handler.h"
#include "client/paths.h"
#include "client/process.h"
#include "ui/unicode.h"

namespace {

// The client path in the link handler's command as the registry itself holds it, read through
// advapi32 as UTF-16 and picked out of its UTF-8 by the same matcher as reg.exe's answer; "" when
// the key or its default value is missing, is no text, or cannot be read. The value is taken raw,
// as reg.exe shows it: a REG_EXPAND_SZ value unexpanded, up to its first NUL, also where the
// writer left out the terminator.
std::string stored() {
    // HKEY_CLASSES_ROOT: the root that handler_key names for reg.exe.
    std::wstring below = utf16(handler_below);
    HKEY key = nullptr;
    if (static_cast<LONG>(call("advapi32.dll", "RegOpenKeyExW", HKEY_CLASSES_ROOT, below.c_str(), 0,
                               KEY_QUERY_VALUE, &key)) != ERROR_SUCCESS)
        return "";
    std::vector<wchar_t> data(MAX_PATH);
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG result;
    for (;;) {
        size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        result = static_cast<LONG>(call("advapi32.dll", "RegQueryValueExW", key, nullptr, nullptr,
                                        &type, data.data(), &size));
        if (result != ERROR_MORE_DATA) break;
        // Too small: size is what the value needs now (it may grow again before the next read).
        data.resize(std::max(data.size() * 2, size / sizeof(wchar_t) + 1));
    }
    call("advapi32.dll", "RegCloseKey", key);
    if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return "";
    std::wstring_view text(data.data(), size / sizeof(wchar_t));
    return handler_path(utf8(text.substr(0, text.find(L'\0'))));
}

// The client path the link handler names, or "" when reg.exe is missing, fails, or its output
// names no client by a full path in UTF-8, or one other than the registry's own (stored).
std::string registered() {
    std::string system32 = system_folder();
    if (system32.empty()) return "";
    std::string output;
    DWORD code = 1;
    if (!execute(join(system32, "reg.exe"), {"query", handler_key, "/ve"}, false, false,
                 &output, &code).empty() ||
        code != 0)
        return "";
    std::string path = handler_path(output);
    // The answer counts only when it names one certain file. reg.exe writes in the console's code
    // page, so a path with an umlaut arrives as bytes that are no UTF-8 and would name another
    // folder (U+FFFD is a legal file-name character); a relative path would name a file in the
    // assistant's current folder, usually the member's downloads.
    if (!valid(path) || !absolute(path)) return "";
    // A letter the console's code page lacks comes out as its closest match, so a profile
    // C:\Users\Łukasz arrives as the plain-ASCII C:\Users\Lukasz, another account's folder
    // that that account can fill. The answer counts only when it is exactly the registry's own
    // path; a value reg.exe cannot show whole differs from it just the same.
    if (path != stored()) return "";
    return path;
}

}  // namespace

std::string find() {
    // The install folders, system-wide before per-user, each directly and under "Programs"
    // (search_variables, search_folders).
    // A variable counts only when it holds a full path: a relative value (or one like "C:x",
    // relative to that drive's current folder, or "\x", below the current drive's root) would
    // name a folder that depends on where the assistant was started, usually the member's
    // downloads.
    std::vector<std::string> folders;
    for (const wchar_t* name : search_variables) {
        std::string value = variable(name);
        if (value.empty() || !absolute(value)) continue;
        for (const char* folder : search_folders) folders.push_back(join(value, folder));
    }

    std::string path = registered();
    if (!path.empty() && major3(path)) return path;

    for (const std::string& folder : folders)
        for (const char* name : {client64, client32}) {
            std::string candidate = join(folder, name);
            if (major3(candidate)) return candidate;
        }
    return "";
}
