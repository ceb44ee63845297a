// The download's temporary folder, as the download uses it: where it goes (temporary), its
// random names (random32), making it held from the moment it exists (scratch), and the one family
// of removals: wipe_soon (now, else in the background), wipe_at_close (the last try when the
// window has closed) and wipe_leftovers (what earlier runs that ended before they could remove
// their own left behind, before each download and once more when the window has closed).
#pragma once
#include "ui/calls.h"

#include <cstdint>
#include <string>

// The folder that GetTempPath2W reports, or GetTempPathW on systems that lack the former; ""
// when the one called fails (a failing GetTempPath2W is not followed by GetTempPathW).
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
// gone could keep a try waiting; after that the hold stays until wipe_at_close. Never waits for
// the retry, and nothing of it is ever shown.
void wipe_soon(HANDLE held);

// Called when the window has closed: one last try for every folder that wipe_soon still holds,
// except on a network share; then their holds are closed, and what is left is for
// wipe_leftovers. Waits for the try the retry thread is making, if any, but not for its pause or
// the rest of its tries.
void wipe_at_close();

// Removes what earlier runs left in parent: every folder named prefix followed only by decimal
// digits that can be held the way scratch holds its own, with the removal of wipe_soon's first
// try. A folder that someone else holds (a running assistant holds its own) stays, as do other
// names, files and whatever cannot be removed; a link of that name loses only itself, never its
// target, and a folder is marked for deletion only once it lists nothing more. With a bound
// until (a GetTickCount64 value; 0: none), nothing more is begun once it has passed, and a
// parent on a network share is not touched at all. Silent: one listing of parent with the prefix
// as its mask, so that only those names are read, and no failure is reported.
void wipe_leftovers(const std::string& parent, const std::string& prefix, ULONGLONG until = 0);
