// The download's progress on the main window's taskbar button, the one place that shows it
// without changing the window: indeterminate until the first byte has arrived and during the
// installer's check, then how much of the installer has arrived, red while a failure's box is
// open, nothing otherwise. All of it but renewed is called from the guided setup's task thread.
// Where the system has no taskbar object to tell, the orders change nothing and the flow goes on
// as without them; a taskbar that stops answering costs a flow one wait of 5 s at most, after
// which the flow goes on without it. Here too the name of the shell's start function, which the
// taskbar's thread finds ahead of the installer's start.
#pragma once
#include <cstdint>
#include <string>

// The shell's start function, which the installer's start calls (client/download.cpp) and the
// taskbar's thread finds ahead of it, during the download.
constexpr const char* shell_library = "shell32.dll";
constexpr const char* shell_function = "ShellExecuteExW";

// Starts following the file the download tool writes: from now on its size is shown against the
// expected size (a file grown past it shows a full bar), every 250 ms, as indeterminate while
// nothing has arrived. Starts the taskbar's own thread for the flow; while the thread of an
// earlier flow still hangs in a call to the taskbar, this flow shows no progress.
void follow(const std::string& file, std::uint64_t expected);
// Shows the size once more (the end of the download) and stops following; returns once the
// taskbar has it, as show does.
void settle();

// What the button shows besides the download's progress.
enum class bar { indeterminate, error, none };
// Sets the button's state and returns once the taskbar has it, or after 5 s without an answer:
// then the taskbar counts as gone for the rest of the flow, and neither settle, show nor finish
// tells it anything more or waits.
void show(bar state);

// Clears the button, ends the taskbar's thread and waits for it, at most 5 s for each of the two;
// afterwards nothing of it runs, unless the taskbar hangs: then the thread is kept track of, and
// no later flow shows progress until it has ended. Does nothing when follow did not start a
// thread for this flow, or when the taskbar already counts as gone.
void finish();

// Called on the window thread for the registered message "TaskbarButtonCreated" (Explorer made
// the window's button anew, as after a restart): the taskbar's thread, if one runs, makes its
// taskbar object anew and shows the button's state again.
void renewed();
