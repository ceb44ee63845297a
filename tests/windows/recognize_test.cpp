// Client recognition against real executables built for the tests: stand-in clients with version
// resources of major 3 and 6, a program without any version resource, hand-written version blocks,
// placed under client and other file names in a folder whose name needs the UTF-16 conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/contract.h"
#include "ui/calls.h"
#include "ui/unicode.h"
#include "conversion.h"

namespace fs = std::filesystem;

namespace {

// A stand-in program of the build: fixtures\client3.exe and its siblings.
fs::path fixture(const std::string& name) {
    return fs::path(ws(std::string(TAVRELON_BUILD) + "\\fixtures\\" + name + ".exe"));
}

// A fresh folder under the temporary folder, with a blank and an umlaut in its name; removed
// with everything in it when the test ends.
struct scratch {
    fs::path root;
    explicit scratch(const std::string& name) {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        root = fs::path(temp) / ws("tavrelon " + name + " \u00fc" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
    }
    ~scratch() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // Copies a fixture into its own subfolder under the given file name; gives the copy's path.
    std::string place(const std::string& source, const std::string& name) {
        fs::path folder = root / std::to_string(count++);
        fs::create_directories(folder);
        fs::path target = folder / ws(name);
        fs::copy_file(fixture(source), target);
        return us(target.wstring());
    }
    int count = 0;
};

struct row {
    const char* source;  // fixture program
    const char* name;    // file name of the copy
    bool expected;
};

TEST(Recognize, ClientNamesAndVersionResources) {
    scratch s("recognize");
    const row rows[] = {
        {"client3", "ts3client_win64.exe", true},
        {"client3", "ts3client_win32.exe", true},
        {"client3", "TS3CLIENT_WIN64.EXE", true},
        {"client3", "TS3Client_Win32.exe", true},
        {"client6", "ts3client_win64.exe", false},
        {"client6", "ts3client_win32.exe", false},
        {"client6", "TS3CLIENT_WIN64.EXE", false},
        {"plain", "ts3client_win64.exe", false},
        {"plain", "ts3client_win32.exe", false},
        {"client3", "ts3client_win64.exe.lnk", false},
        {"client3", "ts3client.exe", false},
        {"client3", "ts3client_win64.exe.exe", false},
        {"client3", "client3.exe", false},
    };
    for (const row& r : rows) {
        std::string path = s.place(r.source, r.name);
        EXPECT_EQ(major3(path), r.expected) << r.source << " as " << path;
    }
}

TEST(Recognize, PathSpellings) {
    scratch s("spellings");
    std::string path = s.place("client3", "ts3client_win64.exe");
    EXPECT_TRUE(major3(path)) << path;

    std::string slashes = path;
    for (char& c : slashes)
        if (c == '\\') c = '/';
    EXPECT_TRUE(major3(slashes)) << slashes;

    // A path that the system cannot be handed whole is refused, not cut short at the NUL.
    EXPECT_FALSE(major3(path + std::string(1, '\0') + "x"));
}

TEST(Recognize, NotAFile) {
    scratch s("entries");
    fs::path folder = s.root / L"ts3client_win64.exe";
    fs::create_directories(folder);
    // The folder holds a real client, which must not make the folder itself count.
    fs::copy_file(fixture("client3"), folder / L"ts3client_win64.exe");
    EXPECT_FALSE(major3(us(folder.wstring())));
    EXPECT_FALSE(major3(us(folder.wstring()) + "\\"));
    EXPECT_TRUE(major3(us((folder / L"ts3client_win64.exe").wstring())));

    EXPECT_FALSE(major3(us((s.root / L"ts3client_win64.exe" / L"missing" / L"ts3client_win32.exe").wstring())));
    EXPECT_FALSE(major3(us((s.root / L"ts3client_win32.exe").wstring())));
    EXPECT_FALSE(major3(""));
}

// What version.dll itself reports for the root block of a file: its length and first field.
struct root_block {
    bool read = false;
    UINT length = 0;
    std::uint32_t first = 0, third = 0;
};

root_block query(const std::string& path) {
    root_block result;
    std::wstring file = ws(path);
    DWORD zero = 0;
    auto size = static_cast<DWORD>(
        call("version.dll", "GetFileVersionInfoSizeW", file.c_str(), &zero));
    if (size == 0) return result;
    std::vector<unsigned char> block(size);
    if (!static_cast<BOOL>(
            call("version.dll", "GetFileVersionInfoW", file.c_str(), 0, size, block.data())))
        return result;
    void* root = nullptr;
    if (!static_cast<BOOL>(
            call("version.dll", "VerQueryValueW", block.data(), L"\\", &root, &result.length)) ||
        !root)
        return result;
    result.read = true;
    std::uint32_t fields[3] = {};
    std::memcpy(fields, root, result.length < 12 ? result.length : 12);
    result.first = fields[0];
    result.third = fields[2];
    return result;
}

// Version blocks that a resource compiler never writes, made word by word: the system reads all
// three, so it is recognition that must turn the damaged ones away.
TEST(Recognize, HandWrittenVersionBlocks) {
    scratch s("blocks");
    struct {
        const char* fixture;
        unsigned length;  // of the root value
        bool signature;   // whether it carries the signature
        bool major3;      // what recognition answers
    } rows[] = {
        {"raw3", 52, true, true},
        // A root value of 12 bytes that carries the signature and major version 3.
        {"short3", 12, true, false},
        // A full root value of major version 3 without the signature.
        {"unsigned3", 52, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fixture);
        std::string file = s.place(row.fixture, "ts3client_win64.exe");
        root_block block = query(file);
        ASSERT_TRUE(block.read);
        EXPECT_EQ(block.length, row.length);
        EXPECT_EQ(block.first == 0xFEEF04BDu, row.signature) << std::hex << block.first;
        EXPECT_EQ(block.third >> 16, 3u);
        EXPECT_EQ(major3(file), row.major3);
    }
}

}  // namespace
