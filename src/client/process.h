// Starting the programs the assistant runs: reg.exe, the download tool, the installer's shell
// start aside, and the client. Each child gets exactly its own standard handles and nothing else.
#pragma once
#include "ui/calls.h"

#include <string>
#include <vector>

// The system's message text for an error code, in US English where the system has it, without
// the trailing line break.
std::string message(DWORD code);

// The platform's failure text for a file operation: "open C:\x: The system cannot find ...".
std::string failure(const char* operation, const std::string& path, DWORD code);

// The job of the programs the assistant runs for itself and waits on (reg.exe, the download
// tool), so that they end when it ends; null when the system gave none.
HANDLE bond();

// Runs a console program to its end with standard input from the null device. Its standard
// output (and its standard error too when both is set; otherwise that goes to the null device)
// is read while it runs, so a chatty program never blocks, and stored in output when that is not
// null. The program runs in the job and ends with the assistant. Empty text when it ran, with its
// exit code in code; else "fork/exec PROGRAM: message".
std::string execute(const std::string& program, const std::vector<std::string>& arguments,
                    bool hidden, bool both, std::string* output, DWORD* code);

// Starts a program in the given folder with all standard handles on the null device, without
// waiting and outside the job: it outlives the assistant. Empty text and the process handle on
// success; else "chdir FOLDER: message" when the folder is unusable, or "fork/exec PROGRAM:
// message".
std::string spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, HANDLE* process);
