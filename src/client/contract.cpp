// The client's fixed values. The four build-time settings come from the generated settings.h,
// which the product and each of its test variants get in a build folder of their own.
#include "client/contract.h"

#include "settings.h"

const char* const server_host = TAVRELON_SERVER_HOST;
const char* const bookmark = "Tavrelon";
const char* const client64 = "ts3client_win64.exe";
const char* const client32 = "ts3client_win32.exe";
// The folder the installer creates; the search's two places end in it.
#define FOLDER "TeamSpeak 3 Client"
const wchar_t* const search_variables[5] = {L"ProgramW6432", L"ProgramFiles", L"ProgramFiles(x86)",
                                            L"LOCALAPPDATA", L"APPDATA"};
const char* const search_folders[2] = {FOLDER, "Programs\\" FOLDER};
// The link's scheme, which also names the link handler's key below the registry's root.
#define SCHEME "ts3server"
#define HANDLER SCHEME "\\shell\\open\\command"
const char* const scheme = SCHEME;
const char* const handler_key = "HKCR\\" HANDLER;
const char* const handler_below = HANDLER;
// The installer's version, which its file name and its folder on the vendor's server both carry.
#define INSTALLER_VERSION "3.6.2"
// The installer's file name; its path on the vendor's server ends in it.
#define INSTALLER "TeamSpeak3-Client-win64-" INSTALLER_VERSION ".exe"
const char* const installer_name = INSTALLER;
const char* const installer_path = "/releases/client/" INSTALLER_VERSION "/" INSTALLER;
const char* const vendor_host = TAVRELON_VENDOR_HOST;
const char* const installer_sha256 = TAVRELON_INSTALLER_SHA256;
const unsigned long long installer_size = TAVRELON_INSTALLER_SIZE;
const char* const scratch_prefix = "Tavrelon-TS3-";
