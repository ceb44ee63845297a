// What the Scratch and Entry tests answer in ntdll's place through the wrapped lookup (`need`):
// the shape of the calls they wrap, and a volume on another computer, which Wine cannot make.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winternl.h>

#include "ui/calls.h"

// An ntdll function as the wrapped lookup hands it on: twelve machine words, the most any of the
// wrapped ones takes.
using twelve = word (*)(word, word, word, word, word, word, word, word, word, word, word, word);

// Answers a query of NtQueryVolumeInformationFile for the device (class 4, FileFsDeviceInformation)
// as for a volume on another computer (FILE_DEVICE_NETWORK_FILE_SYSTEM, FILE_REMOTE_DEVICE:
// "FILE_FS_DEVICE_INFORMATION structure (ntddk.h)") and says true; any other query it leaves alone
// and says false.
inline bool told_remote(word status, word buffer, word length, word kind) {
    if (static_cast<ULONG>(kind) != 4 || static_cast<ULONG>(length) < 8) return false;
    auto* device = reinterpret_cast<ULONG*>(buffer);
    device[0] = 0x14;  // FILE_DEVICE_NETWORK_FILE_SYSTEM
    device[1] = 0x10;  // FILE_REMOTE_DEVICE
    auto* io = reinterpret_cast<IO_STATUS_BLOCK*>(status);
    io->Status = 0;
    io->Information = 8;
    return true;
}
