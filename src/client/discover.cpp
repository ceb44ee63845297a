// Finding an installed client without the member's help: first the ts3server link handler that
// the client's installer registers (read through reg.exe, so the assistant needs no registry
// code), then the folders the installer uses. Every candidate must pass major3.
#include <string>
#include <vector>

#include "client/contract.h"
#include "client/handler.h"
#include "client/paths.h"
#include "client/process.h"
#include "setup/text.h"

namespace {

// The client path the link handler names, or "" when reg.exe is missing, fails, or its output
// names no client by a full path in UTF-8.
std::string registered() {
    std::string root = variable(L"SystemRoot");
    // An empty SystemRoot would make reg.exe a path relative to the current folder.
    if (root.empty()) return "";
    std::string output;
    DWORD code = 1;
    if (!execute(join(root, "System32\\reg.exe"), {"query", handler_key, "/ve"}, false, false,
                 &output, &code).empty() ||
        code != 0)
        return "";
    std::string path = handler_path(output);
    // The answer counts only when it names one certain file. reg.exe writes in the console's code
    // page, so a path with an umlaut arrives as bytes that are no UTF-8 and would name another
    // folder (U+FFFD is a legal file-name character); a relative path would name a file in the
    // assistant's current folder, usually the member's downloads.
    if (!valid(path) || !absolute(path)) return "";
    return path;
}

}  // namespace

std::string find() {
    // The install folders, system-wide before per-user, each directly and under "Programs".
    // A variable counts only when it holds a full path: a relative value (or one like "C:x",
    // relative to that drive's current folder, or "\x", below the current drive's root) would
    // name a folder that depends on where the assistant was started, usually the member's
    // downloads.
    std::vector<std::string> folders;
    for (const wchar_t* name :
         {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)", L"LOCALAPPDATA", L"APPDATA"}) {
        std::string value = variable(name);
        if (value.empty() || !absolute(value)) continue;
        folders.push_back(join(value, install_folder));
        folders.push_back(join(join(value, "Programs"), install_folder));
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
