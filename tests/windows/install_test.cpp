// Download and installation against the stand-in download tool and installer. This program links
// the test variant of the fixed values: vendor host files.tavrelon.invalid and, as the expected
// digest, the SHA-256 of the stand-in installer.
#include <gtest/gtest.h>

#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "answered_calls.h"
#include "client/contract.h"
#include "client/download.h"
#include "client/process.h"
#include "client/scratch.h"
#include "held_file.h"
#include "install_fixture.h"
#include "../helper_event.h"
#include "../linux_side.h"

namespace {

const std::string tool_missing = "Windows-Downloadfunktion fehlt. Bitte die manuelle Einrichtung verwenden.";
const std::string invalid_size = "Ung\u00fcltige Installergr\u00f6\u00dfe";
const std::string wrong_digest = "Pr\u00fcfsumme stimmt nicht; Installation abgebrochen";
const std::string installer = fixtures + "\\installer.exe";

std::string download_failed(const std::string& reason) {
    return "Download fehlgeschlagen: " + reason + ". Bitte bei Bedarf die manuelle Einrichtung verwenden.";
}

std::string scratch_folder() { return std::string(TAVRELON_BUILD) + "\\install-tests\\scratch"; }

// SHA-256 of a file through the code under test, reading at most limit bytes.
std::string hash(const std::string& path, std::uint64_t limit, std::uint64_t* count) {
    HANDLE file = CreateFileW(ws(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    std::string digest;
    EXPECT_EQ(sha256(file, path, limit, count, &digest), "");
    CloseHandle(file);
    return digest;
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(ws(path).c_str(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Checks that text is head, then the temporary folder's number as scratch writes it (one to ten
// decimal digits), then tail; that number in number.
void numbered(const std::string& text, const std::string& head, const std::string& tail, std::string* number) {
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    *number = text.substr(head.size(), text.size() - head.size() - tail.size());
    ASSERT_TRUE(number->size() <= 10 &&
                std::all_of(number->begin(), number->end(), [](char c) { return c >= '0' && c <= '9'; }))
        << *number;
}

}  // namespace

// Published test vectors; the million a's span the read buffer's edge, and a limit cuts the
// reading short at exactly that many bytes.
TEST(Hashing, KnownVectors) {
    std::string folder = scratch_folder() + "\\vectors";
    clear(folder);
    folders(folder);
    struct row {
        std::string bytes;
        std::uint64_t limit;
        std::uint64_t count;
        const char* digest;
    } rows[] = {
        {"", installer_limit, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", installer_limit, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", installer_limit, 56,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), installer_limit, 1000000,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"abcdef", 3, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a') + "tail", 1000000, 1000000,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    int i = 0;
    for (const row& r : rows) {
        SCOPED_TRACE("row " + std::to_string(i));
        std::string path = folder + "\\v" + std::to_string(i++);
        write(path, r.bytes);
        std::uint64_t count = 0;
        EXPECT_EQ(hash(path, r.limit, &count), r.digest);
        EXPECT_EQ(count, r.count);
    }
}

// Five megabytes of random bytes (several read buffers and a part) against the digest that
// sha256sum gave the same file at build time.
TEST(Hashing, LargeFileAgreesWithSha256sum) {
    std::string expected = slurp(fixtures + "\\random.sha256").substr(0, 64);
    ASSERT_EQ(expected.size(), 64u);
    std::uint64_t count = 0;
    EXPECT_EQ(hash(fixtures + "\\random.bin", installer_limit, &count), expected);
    EXPECT_EQ(count, 5242977u);
}

// A read failure names the operation, the file and the system's reason.
TEST(Hashing, ReadFailureIsThePlatformText) {
    std::string folder = scratch_folder() + "\\unreadable";
    clear(folder);
    folders(folder);
    std::string path = folder + "\\file";
    write(path, "content");
    // Opened for writing only: reading it is refused.
    HANDLE file = CreateFileW(ws(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::uint64_t count = 7;
    std::string digest = "old";
    std::string error = sha256(file, path, installer_limit, &count, &digest);
    CloseHandle(file);
    EXPECT_EQ(error, failure("read", path, ERROR_ACCESS_DENIED));
    EXPECT_EQ(error.rfind("read " + path + ": ", 0), 0u) << error;
}

// Without SystemRoot or without the tool nothing is downloaded, and the directory is gone already.
TEST(Install, NoDownloadTool) {
    stage s;
    DeleteFileW(ws(s.tool).c_str());
    EXPECT_EQ(install(), tool_missing);
    EXPECT_EQ(slurp(s.curl_record), "<missing>");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});

    set("SystemRoot", "");
    EXPECT_EQ(install(), "Windows-Systemverzeichnis nicht gefunden");
    unset("SystemRoot");
    EXPECT_EQ(install(), "Windows-Systemverzeichnis nicht gefunden");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// The temporary folder that cannot take a directory: the platform's mkdir text, nothing run.
TEST(Install, TemporaryFolderMissing) {
    stage s;
    std::string missing = s.home + "\\no-such-folder";
    set("TMP", missing);
    set("TEMP", missing);
    std::string number;
    numbered(install(), "mkdir " + missing + "\\" + prefix, ": " + explain(ERROR_PATH_NOT_FOUND), &number);
    EXPECT_EQ(slurp(s.curl_record), "<missing>");
}

// The tool's exit code in the text: decimal below 65,536, lower-case hex with 0x from there on.
TEST(Install, DownloadToolFails) {
    stage s;
    struct row {
        const char* code;
        const char* status;
    } rows[] = {
        {"22", "exit status 22"},
        {"1", "exit status 1"},
        {"65535", "exit status 65535"},
        {"65536", "exit status 0x10000"},
        {"0xC0000005", "exit status 0xc0000005"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        s.scene();
        set("TAVRELON_CURL_EXIT", r.code);
        set("TAVRELON_CURL_SOURCE", installer);  // a good file does not make a failed download pass
        EXPECT_EQ(install(), download_failed(r.status));
        EXPECT_NE(slurp(s.curl_record), "<missing>");
        EXPECT_EQ(slurp(s.installer_record), "<missing>");
        EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
    }
}

// A curl.exe that is no program: fork/exec with the tool's path and the system's reason.
TEST(Install, DownloadToolCannotStart) {
    stage s;
    write(s.tool, "no program");
    std::string error = install();
    std::string head = "Download fehlgeschlagen: fork/exec " + s.tool + ": ";
    std::string tail = ". Bitte bei Bedarf die manuelle Einrichtung verwenden.";
    ASSERT_EQ(error.rfind(head, 0), 0u) << error;
    ASSERT_GT(error.size(), head.size() + tail.size()) << error;
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// What the tool is asked: the 15 arguments in order, the address from the vendor host and the
// fixed path, the file inside the new directory; its window hidden, its input the null device,
// its output and error output one pipe. The installer then runs from
// that very file, and afterwards the directory is gone.
TEST(Install, DownloadToolArgumentsAndSuccess) {
    stage s;
    set("TAVRELON_CURL_SOURCE", installer);
    EXPECT_EQ(install(), "");

    std::vector<std::string> recorded = lines(slurp(s.curl_record));
    ASSERT_EQ(recorded.size(), 17u) << slurp(s.curl_record);
    EXPECT_EQ(recorded[0], "hidden");
    EXPECT_EQ(recorded[1], "input char, output pipe, error shares output");
    std::vector<std::string> arguments(recorded.begin() + 2, recorded.end());
    std::string output = arguments[13];
    // The size limit, the installer's path and the temporary folder's prefix are written out
    // here, once in all the tests: everywhere else the tests take them from the product, so this
    // is the check that catches a wrong value there.
    std::vector<std::string> expected = {
        "-q", "--fail", "--silent", "--show-error", "--proto", "=https", "--max-time", "480",
        "--connect-timeout", "30", "--max-filesize", "209715200", "--output", output,
        "https://files.tavrelon.invalid/releases/client/3.6.2/TeamSpeak3-Client-win64-3.6.2.exe"};
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(arguments[14], std::string("https://") + vendor_host + installer_path);

    std::string number;
    ASSERT_NO_FATAL_FAILURE(numbered(output, s.temp + "\\Tavrelon-TS3-", "\\" + installer_file, &number));
    EXPECT_LE(std::strtoull(number.c_str(), nullptr, 10), 4294967295ull);
    EXPECT_TRUE(number == "0" || number[0] != '0') << number;

    std::vector<std::string> ran = lines(slurp(s.installer_record));
    ASSERT_FALSE(ran.empty());
    EXPECT_EQ(lower(ran[0]), lower(output));
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// A tool that writes a megabyte to each of its output and error output while it runs still ends:
// the pipe is read as it fills. (A reader that waited for the end first would hang here.)
TEST(Install, ChattyDownloadToolDoesNotBlock) {
    stage s;
    set("TAVRELON_CURL_CHATTER", "1048576");
    set("TAVRELON_CURL_SOURCE", installer);
    EXPECT_EQ(install(), "");
    EXPECT_NE(slurp(s.installer_record), "<missing>");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// Size and digest: the installer is started only for exactly the expected file. The stand-in
// download tool writes a plain file, which also passes the refusal of a reparse point at the
// installer's name; a link there ("FILE_ATTRIBUTE_TAG_INFO structure (winbase.h)") gets the
// same text as a wrong digest (link_at_name), which Wine 8, making no Windows links, cannot show.
TEST(Install, SizeAndDigestChecks) {
    stage s;
    std::uint64_t size = slurp(installer).size();
    ASSERT_GT(size, 1000u);
    struct row {
        const char* name;
        bool source;
        std::string cut;
        std::string flip;
        std::string text;
    } rows[] = {
        {"empty download", false, "0", "", invalid_size},
        {"one byte below the limit", true, std::to_string(installer_limit - 1), "", wrong_digest},
        {"exactly the limit", true, std::to_string(installer_limit), "", invalid_size},
        {"one byte over the limit", true, std::to_string(installer_limit + 1), "", invalid_size},
        {"first byte changed", true, "", "0", wrong_digest},
        {"middle byte changed", true, "", std::to_string(size / 2), wrong_digest},
        {"last byte changed", true, "", "-1", wrong_digest},
        {"last byte missing", true, std::to_string(size - 1), "", wrong_digest},
        {"one byte added", true, std::to_string(size + 1), "", wrong_digest},
        {"the installer itself", true, "", "", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        s.scene();
        if (r.source) set("TAVRELON_CURL_SOURCE", installer);
        if (!r.cut.empty()) set("TAVRELON_CURL_SIZE", r.cut);
        if (!r.flip.empty()) set("TAVRELON_CURL_FLIP", r.flip);
        EXPECT_EQ(install(), r.text);
        EXPECT_EQ(slurp(s.installer_record) != "<missing>", r.text.empty());
        EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
    }
}

// No file where the tool said it would be: the platform's open text.
TEST(Install, DownloadMissing) {
    stage s;
    std::string error = install();
    std::string head = "open " + s.temp + "\\" + prefix;
    std::string tail = "\\" + installer_file + ": " + explain(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(error.rfind(head, 0), 0u) << error;
    ASSERT_GT(error.size(), tail.size());
    EXPECT_EQ(error.substr(error.size() - tail.size()), tail);
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// The installer's exit code decides: 0 is success, anything else is shown as unsigned decimal.
// The stand-in places a client as an installation would, and the directory is gone afterwards.
TEST(Install, InstallerOutcome) {
    stage s;
    struct row {
        const char* code;
        std::string text;
    } rows[] = {
        {"0", ""},
        {"5", "Installer beendet mit Code 5"},
        {"1602", "Installer beendet mit Code 1602"},
        {"0xC0000005", "Installer beendet mit Code 3221225477"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        s.scene();
        std::string place = s.home + "\\Programs\\TeamSpeak 3 Client";
        clear(s.home + "\\Programs");
        set("TAVRELON_CURL_SOURCE", installer);
        set("TAVRELON_INSTALLER_EXIT", r.code);
        set("TAVRELON_INSTALLER_CLIENT", fixtures + "\\client3.exe");
        set("TAVRELON_INSTALLER_FOLDER", place);
        EXPECT_EQ(install(), r.text);
        EXPECT_NE(slurp(s.installer_record), "<missing>");
        EXPECT_EQ(slurp(place + "\\ts3client_win64.exe"), slurp(fixtures + "\\client3.exe"));
        EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
    }
}

// The installer leaves a helper running from its own file until the test lets it go, twice in a
// row: each download returns as soon as its installer has ended, its folder cannot go at once (the
// helper's file is in use), and both folders are gone shortly after their helpers, the second
// download's retry joining the first's while the first folder is still held. The helpers go once
// the second download has returned, well within the first folder's five seconds of tries.
TEST(Install, FolderInUseAfterTheInstallerGoesInTheBackground) {
    stage s;
    helper_event go;
    ASSERT_NE(go.handle, nullptr);
    set("TAVRELON_CURL_SOURCE", installer);
    set("TAVRELON_INSTALLER_HELPER", us(go.name));
    std::string ends[2] = {s.home + "\\helper1.txt", s.home + "\\helper2.txt"};
    for (const std::string& end : ends) {
        set("TAVRELON_INSTALLER_HELPER_END", end);
        EXPECT_EQ(install(), "");
        EXPECT_EQ(slurp(end), "<missing>") << "the download waited for the helper";
        EXPECT_FALSE(listing(s.temp).empty()) << "the helper did not keep the folder";
    }
    SetEvent(go.handle);
    std::vector<std::string> left = {"<not read>"};
    for (int i = 0; i < 100 && !(left = listing(s.temp)).empty(); ++i) Sleep(100);
    EXPECT_EQ(left, std::vector<std::string>{});
    for (const std::string& end : ends) EXPECT_EQ(slurp(end), "helper ended\n");
}

namespace {

// Another program's hold on the new installer without sharing, as a real-time virus scanner is
// reported to take one on a program file as soon as it is written, kept for span milliseconds
// from the moment the download tool hands the file over, or until let go. The hold must outlast
// the tool, and it is this test's own, not that of a program the stand-in tool would start: under
// Wine a program that a child starts can keep the child's output pipe open even without inherited
// handles, so the assistant's read of the tool's output would wait for such a holder to end, and
// the check would never meet the hold. Instead the tool, once it has written the file, waits
// until this test's thread has taken hold (TAVRELON_CURL_HANDOFF): the hold is in place before
// the tool ends, however slow the machine, and it stays until the test lets it go.
struct scanner {
    std::wstring name = L"tavrelon-handoff-" + std::to_wstring(GetCurrentProcessId());
    HANDLE written = CreateEventW(nullptr, TRUE, FALSE, (name + L"-written").c_str());
    HANDLE taken = CreateEventW(nullptr, TRUE, FALSE, (name + L"-taken").c_str());
    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::string path;  // the installer it held
    std::unique_ptr<occupant> hold;
    std::thread waiter;

    // record: the stand-in tool's record, whose 16th line is the path after --output.
    scanner(const std::string& record, DWORD span) {
        set("TAVRELON_CURL_HANDOFF", us(name));
        waiter = std::thread([this, record, span] {
            HANDLE either[2] = {written, cancel};
            if (WaitForMultipleObjects(2, either, FALSE, 120000) != WAIT_OBJECT_0) return;
            std::vector<std::string> recorded = lines(slurp(record));
            if (recorded.size() == 17) {
                path = recorded[15];
                hold = std::make_unique<occupant>(ws(path), GENERIC_READ, 0, span);
            }
            SetEvent(taken);
        });
    }
    // Ends the hold; true when the hand-over came and the hold was taken.
    bool let_go() {
        SetEvent(cancel);
        if (waiter.joinable()) waiter.join();
        if (!hold) return false;
        hold->let_go();
        return hold->held();
    }
    ~scanner() {
        let_go();
        unset("TAVRELON_CURL_HANDOFF");
        for (HANDLE h : {written, taken, cancel}) CloseHandle(h);
    }
};

}  // namespace

// The new installer in use by another program when the check opens it (a real-time virus scanner
// at the new file). Held without sharing for about a second after the download tool has ended,
// it is opened once the hold has gone, and the installation goes on from it. Held past the span,
// the check fails with the platform's open text as it did without the pause, the installer does
// not run, and the folder goes as soon as the hold has.
TEST(Install, InstallerInUseAfterTheDownloadIsTriedAgainForAMoment) {
    stage s;
    for (bool past : {false, true}) {
        SCOPED_TRACE(past ? "held past the span" : "held about a second");
        s.scene();
        set("TAVRELON_CURL_SOURCE", installer);
        scanner other(s.curl_record, past ? INFINITE : 1000);
        std::string result = install();
        ASSERT_TRUE(other.let_go()) << "the test took no hold of the installer";
        if (past) {
            EXPECT_EQ(result, failure("open", other.path, ERROR_SHARING_VIOLATION));
            EXPECT_EQ(slurp(s.installer_record), "<missing>");
            std::vector<std::string> left = {"<not read>"};
            for (int i = 0; i < 100 && !(left = listing(s.temp)).empty(); ++i) Sleep(100);
            EXPECT_EQ(left, std::vector<std::string>{});
        } else {
            EXPECT_EQ(result, "");
            std::vector<std::string> ran = lines(slurp(s.installer_record));
            ASSERT_FALSE(ran.empty()) << "the installer did not run";
            EXPECT_EQ(lower(ran[0]), lower(other.path));
            EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
        }
    }
}

// A security program that answers "access denied" while it scans the new installer, where others
// answer with a sharing violation (answered in the system's place: under Wine no other program
// can make an open answer so). The check's two opens try it again as they try a file in use:
// denied at the first open of one try and at the hold's open of the next, the installation goes
// on; denied at every open, the check fails with the platform's open text once the tries are
// over, the installer does not run, and the folder goes.
TEST(Install, InstallerDeniedWhileScannedIsTriedAgain) {
    stage s;
    const std::wstring name = L"\\" + ws(installer_file);
    for (bool throughout : {false, true}) {
        SCOPED_TRACE(throughout ? "denied throughout" : "denied at two opens");
        s.scene();
        set("TAVRELON_CURL_SOURCE", installer);
        int opens = 0;
        std::wstring denied;
        std::string result;
        {
            answering scanner({.open = [&](const std::wstring& path, DWORD, DWORD) -> DWORD {
                if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0)
                    return 0;
                ++opens;
                denied = path;
                return throughout || opens == 1 || opens == 3 ? ERROR_ACCESS_DENIED : 0;
            }});
            result = install();
        }
        if (throughout) {
            EXPECT_EQ(result, failure("open", us(denied), ERROR_ACCESS_DENIED));
            EXPECT_GT(opens, 2) << "access denied was not tried again";
            EXPECT_EQ(slurp(s.installer_record), "<missing>");
        } else {
            EXPECT_EQ(result, "");
            EXPECT_EQ(opens, 5);  // denied, denied at the hold's, then both
            std::vector<std::string> ran = lines(slurp(s.installer_record));
            ASSERT_FALSE(ran.empty()) << "the installer did not run";
            EXPECT_EQ(lower(ran[0]), lower(us(denied)));
        }
        EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
    }
}

// The download tool that the system refuses to put in the job (answered in the system's place)
// is ended before it ran, so it cannot outlive the assistant: the member reads the download's
// failure with the fork/exec text and the system's reason, the tool recorded nothing, and the
// folder is gone.
TEST(Install, DownloadToolTheSystemKeepsOutOfTheJobNeverRuns) {
    stage s;
    set("TAVRELON_CURL_SOURCE", installer);
    int asked = 0;
    std::string result;
    {
        answering refused({.assign = [&] {
            ++asked;
            return DWORD(ERROR_ACCESS_DENIED);
        }});
        result = install();
    }
    EXPECT_EQ(result, download_failed(failure("fork/exec", s.tool, ERROR_ACCESS_DENIED)));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(slurp(s.curl_record), "<missing>");
    EXPECT_EQ(slurp(s.installer_record), "<missing>");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// Between the check and the end of the installer nobody can put another file in place of the
// checked one: renaming it away is refused while the installer runs (a running program alone
// does not prevent that, on Windows or under Wine).
TEST(Install, CheckedInstallerCannotBeSwappedBeforeItRuns) {
    stage s;
    std::string swap = s.home + "\\swap.txt";
    set("TAVRELON_CURL_SOURCE", installer);
    set("TAVRELON_INSTALLER_SWAP", swap);
    EXPECT_EQ(install(), "");
    EXPECT_EQ(slurp(swap), "swap refused\n");
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

// The lookup of a system function by name, seen from the test: this program is linked with need
// wrapped (CMake's --wrap for win_install_test), so that a test can act at the moment the shell's
// start function is looked up, after the installer's check has passed and before the shell
// starts it. Every call goes on to the real lookup.
std::function<void()> before_shell;
word real_need(const char* library, const char* function) asm("__real__Z4needPKcS0_");
word wrapped_need(const char* library, const char* function) asm("__wrap__Z4needPKcS0_");
word wrapped_need(const char* library, const char* function) {
    if (before_shell && std::string(function) == "ShellExecuteExW") before_shell();
    return real_need(library, function);
}

// What the installer's hold is for: between its check and its end the installer can be read by
// another program, but not opened for writing, overwritten in place (here with another program's
// bytes, the stand-in download tool, which records its start) or deleted; the installer that the
// shell starts is the checked one. (Wine refuses to replace a held file whatever its sharing, so
// the swap test above cannot tell a hold that shares writing from one that does not; these can.)
TEST(Install, HeldInstallerCanBeReadButNotRewrittenOrDeleted) {
    stage s;
    set("TAVRELON_CURL_SOURCE", installer);
    const std::string other = slurp(fixtures + "\\curl.exe");
    ASSERT_NE(other, "<missing>");
    std::string other_record = s.home + "\\other.txt";

    int calls = 0;
    std::string path;
    tampering seen;
    before_shell = [&] {
        ++calls;
        std::vector<std::string> made = listing(s.temp);
        if (made.size() != 1) return;
        path = s.temp + "\\" + made[0] + "\\" + installer_file;
        // What the stand-in download tool records from here on comes from a start in the
        // installer's place.
        set("TAVRELON_CURL_RECORD", other_record);
        seen = tamper(ws(path), other);
    };
    std::string result = install();
    before_shell = nullptr;

    EXPECT_EQ(calls, 1);
    expect_held(seen, "installer");
    EXPECT_EQ(result, "");
    std::vector<std::string> ran = lines(slurp(s.installer_record));
    ASSERT_FALSE(ran.empty()) << "the checked installer did not start";
    EXPECT_EQ(lower(ran[0]), lower(path));
    EXPECT_EQ(slurp(other_record), "<missing>") << "another program ran in the installer's place";
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}

namespace {

// Processes started so far by this test program and its children: the program joins a job on
// first use, which every process it starts joins too.
DWORD started_processes() {
    static HANDLE job = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        AssignProcessToJobObject(j, GetCurrentProcess());
        return j;
    }();
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr);
    return info.TotalProcesses;
}

// Records what its thread asks of COM: each initialization with its flags, each uninitialization
// with the number of processes started while the thread was in COM.
struct watcher final : IInitializeSpy {
    std::vector<std::string> seen;
    DWORD at_init = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (IsEqualIID(id, __uuidof(IUnknown)) || IsEqualIID(id, __uuidof(IInitializeSpy))) {
            *out = static_cast<IInitializeSpy*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE PreInitialize(DWORD flags, DWORD) override {
        seen.push_back("init " + std::to_string(flags));
        at_init = started_processes();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
    HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override {
        seen.push_back("uninit, " + std::to_string(started_processes() - at_init) + " started");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD) override { return S_OK; }
};

}  // namespace

// The shell start runs with the thread in a single-threaded apartment without OLE1 DDE, as the
// shell asks of its callers: the installer (and only it, not the download tool) is started
// between joining and leaving, and COM is left again afterwards; a thread that was in the
// multi-threaded apartment before keeps it.
TEST(Install, ShellStartRunsInASingleThreadedApartment) {
    // This program joins its counting job before the assistant's job holds any tool, as a
    // launcher's job is there from the start: joined later, the assistant's job could not nest
    // in it, and the system would refuse the next download tool.
    started_processes();
    stage s;
    set("TAVRELON_CURL_SOURCE", installer);
    std::string result;
    std::vector<std::string> seen;
    HRESULT afterwards = E_FAIL;
    std::thread([&] {
        watcher spy;
        ULARGE_INTEGER cookie = {};
        if (CoRegisterInitializeSpy(&spy, &cookie) != S_OK) return;
        result = install();
        CoRevokeInitializeSpy(cookie);
        seen = spy.seen;
        // Left as it was: a new initialization is the thread's first.
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(afterwards)) CoUninitialize();
    }).join();
    EXPECT_EQ(result, "");
    EXPECT_NE(slurp(s.installer_record), "<missing>");
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "init " + std::to_string(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE),
                        "uninit, 1 started"}));
    EXPECT_EQ(afterwards, S_OK);

    s.scene();
    set("TAVRELON_CURL_SOURCE", installer);
    HRESULT kept = E_FAIL;
    std::thread([&] {
        if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) return;
        result = install();
        kept = CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // S_FALSE: still in it
        if (SUCCEEDED(kept)) CoUninitialize();
        CoUninitialize();
    }).join();
    EXPECT_EQ(result, "");
    EXPECT_NE(slurp(s.installer_record), "<missing>");
    EXPECT_EQ(kept, S_FALSE);
    EXPECT_EQ(listing(s.temp), std::vector<std::string>{});
}
