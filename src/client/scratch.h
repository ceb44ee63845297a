// The download's temporary folder, as the download uses it: where it goes (temporary), its
// random names (random32), making it held from the moment it exists (scratch), and the one family
// of removals: wipe_soon (now, else in the background), wipe_at_close (the last try when the
// window has closed), wipe_leftovers (what earlier runs that ended before they could remove their
// own left behind, before each download) and wipe_leftovers_within (the same once more when the
// window has closed, waited for at most a given time).
#pragma once
#include "ui/calls.h"

#include <cstdint>
#include <string>

// The folder that GetTempPath2W reports, or GetTempPathW on systems that lack the former; "" when
// the one called fails, with its reason for GetLastError. A GetTempPath2W that fails is not
// followed by GetTempPathW ("GetTempPath2W function (fileapi.h)"): for a process that does not
// run as SYSTEM the two behave the same, so the second would fail as well, and for one that does,
// GetTempPath2W exists to answer a folder whose access rights prevent the common path
// redirection problems (C:\Windows\SystemTemp), which GetTempPathW would not.
std::string temporary();

// A random 32-bit number from the system's generator; where that fails, one made from the
// process id, a running sequence and the performance counter, meant only to differ from one
// call to the next.
std::uint32_t random32();

// Creates a new folder inside parent named prefix followed by a number from next in decimal, and
// holds it in the same step: the handle in held lists it and reads its attributes, and shares
// reading and writing but not deleting, so that from the moment the folder exists no other
// program can rename it away or put anything in its place, while any program may still make it
// its working folder. A name that exists already is
// tried again with the next number, up to 10,000 times. The folder takes the access
// rights of parent. Empty text, the new path in made and the hold in held; else
// "mkdir PATH: message" for the last name tried.
std::string scratch(const std::string& parent, const std::string& prefix, std::uint32_t (*next)(),
                    std::string* made, HANDLE* held);

// Removes the folder that held holds with everything in it, without following links inside it.
// Its entries are listed, opened and deleted through the hold, never by path, and the folder
// itself is marked through a hold with DELETE opened on that same folder once it lists nothing
// more; failures are passed over, so whatever can go is gone before this returns, and when the
// folder went, its handle is closed. A read-only file goes too, as long as that changes no other
// file: where the system cannot delete it as it is, its attribute is cleared only when it has no
// other name (a hard link), else it stays as it is, and so does the folder. When something in it
// cannot go yet (a program that the installer left running from its own file, a virus scanner
// that still has the new file open) the hold is kept and the removal tried again through it on
// one background thread, every 250 ms for 5 s, except on a network share, where a server that is
// gone could keep a try waiting; after that the hold stays until wipe_at_close. Handing the
// folder to that thread waits at most for the round of tries it is making (it holds the list's
// lock for the round), never for its pause or the rest of its tries; nothing of it is ever shown.
void wipe_soon(HANDLE held);

// Called when the window has closed: one last try for every folder that wipe_soon still holds,
// except on a network share; then their holds are closed, and what is left is for
// wipe_leftovers_within right after, or for a later run. Waits for the try the retry thread is
// making, if any, but not for its pause or the rest of its tries.
void wipe_at_close();

// Removes what earlier runs left in parent: every folder named prefix followed only by decimal
// digits that can be opened to be deleted without sharing deletion, with the removal of
// wipe_soon's first try. A folder that another handle holds without sharing deletion (scratch's
// hold, and so a running assistant's own folder; a program's working folder) stays, as do other
// names, files and whatever cannot be removed; a link of that name loses only itself, never its
// target, and a folder is marked for deletion only once it lists nothing more. With a bound
// until (a GetTickCount64 value; 0: none), no further entry is begun once it has passed, nor the
// open of parent, and a parent on a network share is not listed at all; an entry under way still
// makes the few calls it has left (its listing, the check that it lists nothing, and where it
// does, its mark). Silent: one listing of parent with the prefix as its mask, so that only those
// names are read, and no failure is reported.
void wipe_leftovers(const std::string& parent, const std::string& prefix, ULONGLONG until = 0);

// wipe_leftovers with the bound span milliseconds from now, on a thread of its own that this
// waits for until the bound has passed and no longer: however long any of its calls takes (a
// temporary folder on a share whose server has gone holds even the first open for the network's
// time-out), this returns when the thread is done or, at the latest, once the bound has passed,
// after which the thread begins no further entry. A thread still in a call then is left to the
// end of the process. Without a thread, nothing is removed.
void wipe_leftovers_within(const std::string& parent, const std::string& prefix, DWORD span);
