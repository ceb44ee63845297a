// The last step of both flows: the client starts in its own folder with the server link as its
// only argument, and the assistant forgets it at once. A small thread per client waits for it to
// end, only so that its process handle is closed.
#include <thread>

#include "client/contract.h"
#include "client/paths.h"
#include "client/process.h"
#include "setup/nickname.h"

namespace {

// Holds the client's handle until the client ends; touches nothing else.
void wait(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}

}  // namespace

std::string launch(const std::string& path, const std::string& nick) {
    // Tested again even after discovery, so a file that changed meanwhile is still refused.
    if (!major3(path)) return "Keine eindeutig erkannte TeamSpeak-3-EXE. Es wird nichts gestartet.";

    HANDLE process = nullptr;
    std::string error = start(path, {link(nick)}, folder(path), &process);
    if (!error.empty()) return "TeamSpeak 3 konnte nicht gestartet werden: " + error;

    try {
        std::thread(wait, process).detach();
    } catch (...) {
        // No thread to spare: the client runs all the same, only its handle is let go now.
        CloseHandle(process);
    }
    return "";
}
