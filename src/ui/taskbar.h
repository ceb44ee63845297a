// The download's progress on the main window's taskbar button, the one place that shows it
// without changing the window: how much of the installer has arrived, red while a failure's box
// is open, nothing otherwise. All of it is called from the guided setup's task thread; where the
// system has no taskbar to tell, every call does nothing and the flow goes on as without it.
#pragma once
#include <cstdint>
#include <string>

// Starts following the file the download tool writes: from now on its size is shown against the
// expected size (a file grown past it shows a full bar), every 250 ms, as indeterminate while
// nothing has arrived. Starts the taskbar's own thread on first use.
void follow(const std::string& file, std::uint64_t expected);
// Shows the size once more (the end of the download) and stops following.
void settle();

// What the button shows besides the download's progress.
enum class bar { indeterminate, error, none };
// Sets the button's state and returns once the taskbar has it (or gave no answer in time).
void show(bar state);

// Clears the button, ends the taskbar's thread and waits for it, at most 5 s for each of the two;
// afterwards nothing of it runs, unless the taskbar hangs: then the thread is kept track of, and
// no later flow shows progress until it has ended. Does nothing when follow was never called.
void finish();

// Called on the window thread for the registered message "TaskbarButtonCreated" (Explorer made
// the window's button anew, as after a restart): the taskbar's thread, if one runs, makes its
// taskbar object anew and shows the button's state again.
void renewed();
