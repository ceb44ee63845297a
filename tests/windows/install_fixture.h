// A stage for the download tests: a temporary folder (TMP and TEMP) and a folder named by
// SystemRoot with the stand-in download tool as System32\curl.exe, both fresh for each test under
// the build folder, and the stand-ins' own variables set or cleared. Everything is undone at the
// end, so a test never sees another's leftovers.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/contract.h"
#include "conversion.h"

// The temporary folder's prefix and the installer's file name, as the product spells them.
const std::string prefix = scratch_prefix;
const std::string installer_file = installer_name;

inline void set(const char* name, const std::string& value) {
    SetEnvironmentVariableW(ws(name).c_str(), ws(value).c_str());
}

inline void unset(const char* name) { SetEnvironmentVariableW(ws(name).c_str(), nullptr); }

inline std::string variable(const char* name) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(ws(name).c_str(), buffer, 32768);
    return n > 0 && n < 32768 ? us(std::wstring(buffer, n)) : std::string();
}

// The names in a folder, "." and ".." left out; a missing folder gives {"<missing>"}.
inline std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(ws(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {"<missing>"};
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(us(name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A file's bytes; "<missing>" when it cannot be read.
inline std::string slurp(const std::string& path) {
    std::ifstream in(ws(path).c_str(), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

inline void folders(const std::string& path) {
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        CreateDirectoryW(ws(path.substr(0, at)).c_str(), nullptr);
    CreateDirectoryW(ws(path).c_str(), nullptr);
}

// Removes a fixture folder of an earlier run (cmd's rd, not the code under test).
inline void clear(const std::string& path) {
    std::wstring command = L"cmd.exe /c rd /s /q \"" + ws(path) + L"\"";
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
}

inline const std::string fixtures = std::string(TAVRELON_BUILD) + "\\fixtures";

struct stage {
    std::string home, temp, root, tool, curl_record, installer_record;
    std::string saved_root, saved_tmp, saved_temp;

    stage() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home = std::string(TAVRELON_BUILD) + "\\install-tests\\" + info->test_suite_name() + "." + info->name();
        clear(home);
        temp = home + "\\tmp";
        root = home + "\\root";
        tool = root + "\\System32\\curl.exe";
        curl_record = home + "\\curl.txt";
        installer_record = home + "\\installer.txt";
        folders(temp);
        folders(root + "\\System32");
        EXPECT_TRUE(CopyFileW(ws(fixtures + "\\curl.exe").c_str(), ws(tool).c_str(), FALSE));
        saved_root = variable("SystemRoot");
        saved_tmp = variable("TMP");
        saved_temp = variable("TEMP");
        set("SystemRoot", root);
        set("TMP", temp);
        set("TEMP", temp);
        scene();
    }

    ~stage() {
        set("SystemRoot", saved_root);
        set("TMP", saved_tmp);
        set("TEMP", saved_temp);
    }

    // Back to the plain scene: the tool records and writes nothing, the installer records and
    // exits 0; earlier records are gone.
    void scene() {
        for (const char* name : {"TAVRELON_CURL_CHATTER", "TAVRELON_CURL_SLEEP", "TAVRELON_CURL_SOURCE",
                                 "TAVRELON_CURL_SIZE", "TAVRELON_CURL_FLIP", "TAVRELON_CURL_EXIT", "TAVRELON_CURL_HANDOFF",
                                 "TAVRELON_INSTALLER_CLIENT", "TAVRELON_INSTALLER_FOLDER",
                                 "TAVRELON_INSTALLER_EXIT", "TAVRELON_INSTALLER_SWAP",
                                 "TAVRELON_INSTALLER_HELPER", "TAVRELON_INSTALLER_HELPER_END"})
            unset(name);
        set("TAVRELON_CURL_RECORD", curl_record);
        set("TAVRELON_INSTALLER_RECORD", installer_record);
        DeleteFileW(ws(curl_record).c_str());
        DeleteFileW(ws(installer_record).c_str());
    }
};
