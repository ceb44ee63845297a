// What the assistant relies on of the TeamSpeak 3 client: the server link's scheme, host and
// bookmark, the client's file names, the folders searched for it, the link handler's key, the
// official installer with its version, digest and size, and the name of the download's temporary
// folder; and the four operations that touch the client program. Platform-neutral (no
// <windows.h>).
#pragma once
#include <string>

// Host of the community's voice server, the target of every server link (build-time setting).
extern const char* const server_host;
// Bookmark that the client offers to store for the server.
extern const char* const bookmark;

// The client executables' file names, written in lower case and compared without regard to
// case; in a folder, the 64-bit one is tried first.
extern const char* const client64;
extern const char* const client32;
// The folders the search looks in: the environment variables that name them, system-wide before
// per-user, and below each the folder "TeamSpeak 3 Client" that the installer creates, in its two
// places, directly and under "Programs"; each list in the order tried.
extern const wchar_t* const search_variables[5];
extern const char* const search_folders[2];
// The scheme of the server link, the part before its "://".
extern const char* const scheme;
// Registry key of the link handler, the program the system starts for a link of that scheme: as
// reg.exe names it, root included, and below that root (HKEY_CLASSES_ROOT), as advapi32 opens it.
// Its default value holds the quoted client path.
extern const char* const handler_key;
extern const char* const handler_below;

// The official installer: its file name, its path on the vendor's server, the vendor's host
// (build-time setting) and its SHA-256 as 64 lower-case hex characters (build-time setting).
extern const char* const installer_name;
extern const char* const installer_path;
extern const char* const vendor_host;
extern const char* const installer_sha256;
// Its size in bytes (build-time setting); it scales the download's progress and checks nothing.
extern const unsigned long long installer_size;
// Start of the name of the temporary folder that the installer is downloaded into; a folder of
// this name and a number is one that a run of the assistant left behind.
extern const char* const scratch_prefix;

// True when the path names a TeamSpeak 3 client executable: client file name, an existing file,
// and a version resource of major file version 3.
bool major3(const std::string& path);
// The path of an installed client found through the link handler or the usual folders, or "".
std::string find();
// Downloads, verifies and runs the official installer. Empty text on success, else the message.
std::string install();
// Starts the client with the server link for the Funkname nick. Empty text on success, else the
// message.
std::string launch(const std::string& path, const std::string& nick);
