// The last step of both flows: the client starts in its own folder with the server link as its
// only argument, and the assistant forgets it at once. A small thread per client waits for it to
// end, only so that its process handle is closed.
#include <thread>

#include "client/contract.h"
#include "client/paths.h"
#include "client/process.h"
#include "setup/nickname.h"

namespace {

// The member's text for a start that did not happen, with the reason after it.
std::string refused(const std::string& reason) {
    return "TeamSpeak 3 konnte nicht gestartet werden: " + reason;
}

// Holds the client's handle until the client ends; touches nothing else.
void wait(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

}  // namespace

std::string launch(const std::string& path, const std::string& nick) {
    // Held from before the check until the process exists, sharing reading only: no other
    // program can change, rename or delete the file in between, so the client that starts is
    // the very file that was checked. A file that another program still has open (a virus
    // scanner right after the installation) is tried again for a moment (patiently) before the
    // check; a refused access is not, since the client's file is no file of the assistant's own
    // and may well be denied for good.
    HANDLE hold = INVALID_HANDLE_VALUE;
    DWORD reason = 0;  // a path that p refuses, the check refuses too
    if (const wchar_t* where = p(path))
        reason = patiently([&] {
            hold = CreateFileW(where, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            return hold == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        });

    // Still in use after the tries (held without sharing, or open for writing): the start would
    // meet the same refusal, and the check, which tries a file in use as long again, could at most
    // add a second wait of the window's thread. The member reads what keeps the file, at once,
    // and the check is not made.
    if (hold == INVALID_HANDLE_VALUE && in_use(reason))
        return refused(failure("fork/exec", path, reason));

    // Tested again even after discovery, so a file that changed meanwhile is still refused.
    if (!major3(path)) {
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
        return "Keine eindeutig erkannte TeamSpeak-3-EXE. Es wird nichts gestartet.";
    }
    // A client that passed the check but could not be held (its open was refused for another
    // reason than a file in use, such as access denied, or the file appeared only after it) is
    // not started: what would run could differ from what was checked.
    if (hold == INVALID_HANDLE_VALUE)
        return refused(failure("fork/exec", path, reason));

    HANDLE process = nullptr;
    std::string error = spawn(path, {link(nick)}, parent_of(path), &process);
    CloseHandle(hold);
    if (!error.empty()) return refused(error);

    try {
        std::thread(wait, process).detach();
    } catch (...) {
        // No thread to spare: the client runs all the same, only its handle is let go now.
        CloseHandle(process);
    }
    return "";
}
