// Starting the programs the assistant runs: reg.exe, the download tool, the installer's shell
// start aside, and the client. Each child gets exactly its own standard handles and nothing else.
// With them the folder of the system's own programs (system_folder), the system's texts for its
// error codes (explain, failure), and the pause and try again of an open, a read or a start that
// finds its file in use, or the new installer's open that a scanning security program denies
// (patiently).
#pragma once
#include "ui/calls.h"

#include <string>
#include <vector>

// The system's message text for an error code, in US English where the system has it, without
// the trailing line break; "Error N." for a code the system has no text for.
std::string explain(DWORD code);

// The platform's failure text for a file operation: "open C:\x: The system cannot find ...".
std::string failure(const char* operation, const std::string& path, DWORD code);

// The folder of the system's own programs (reg.exe, the download tool), below the Windows
// folder that the environment names; "" when the environment names none, which would make the
// programs' paths relative to the current folder.
std::string system_folder();

// How long an open, a read or a start that finds the file in use by another program is tried again,
// counted from the first try, and the pause between two tries, in milliseconds. A real-time virus
// scanner is reported to open a new program file as soon as it is written, and an open that
// conflicts with its own to fail for a moment. The span stays below the 5 s after which Windows
// takes a window that answers no messages for hung ("IsHungAppWindow function (winuser.h)"): the
// manual selection starts the client on the window thread.
constexpr DWORD in_use_span = 3000;
constexpr DWORD in_use_pause = 100;

// True for ERROR_SHARING_VIOLATION (32) and ERROR_LOCK_VIOLATION (33), the answers for a file
// that another process is using or has locked a part of ("System Error Codes (0-499)").
inline bool in_use(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// True where in_use is, and for ERROR_ACCESS_DENIED (5) as well: some security programs answer
// an open of a file they are scanning with "access denied" rather than a sharing violation. Only
// for the installer that the assistant has just written into its own held folder can that answer
// be no more than passing (or the file is gone, which its check then reports); anywhere else it
// stays final.
inline bool in_use_or_scanned(DWORD error) {
    return in_use(error) || error == ERROR_ACCESS_DENIED;
}

// Runs attempt, which answers 0 on success or the system's error code, again after a pause while
// passing says its answer may pass (in_use unless told otherwise), until in_use_span has passed;
// gives its last answer. Any other answer ends it at once.
template <class F>
DWORD patiently(F attempt, bool (*passing)(DWORD) = in_use) {
    ULONGLONG end = GetTickCount64() + in_use_span;
    for (;;) {
        DWORD error = attempt();
        if (!passing(error)) return error;
        if (GetTickCount64() >= end) return error;
        Sleep(in_use_pause);
    }
}

// The job of the programs the assistant runs for itself and waits on (reg.exe, the download
// tool), so that they end when it ends; null when the system gave none.
HANDLE bond();

// Runs a console program to its end with standard input from the null device. Its standard
// output (and its standard error too when both is set; otherwise that goes to the null device)
// is read while it runs, so a chatty program never blocks, and stored in output when that is not
// null. The program runs in the job and ends with the assistant; when the system gives no job or
// refuses to put the program in it, the program never runs. Empty text when it ran, with its exit
// code in code; else "fork/exec PROGRAM: message" with the system's reason.
std::string execute(const std::string& program, const std::vector<std::string>& arguments,
                    bool hidden, bool both, std::string* output, DWORD* code);

// Starts a program with the working folder given and all standard handles on the null device,
// without waiting and outside the job: it outlives the assistant. A start that finds the
// program's file in use is tried again (patiently). Empty text and the process handle on success;
// else "chdir FOLDER: message" when that folder is unusable, or "fork/exec PROGRAM: message".
std::string spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_folder, HANDLE* process);
