// The client start under the real system: command lines written by the argument convention and
// read back by CommandLineToArgvW, and `launch` of stand-in clients placed where an installation
// puts the client, in C:\Program Files\TeamSpeak 3 Client of the test prefix (C: is its drive_c).
// Every process the tests start joins a job object of the test process, which counts them (so a
// refused start is seen to start nothing) and ends any that are left when the test process ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/command.h"
#include "client/contract.h"
#include "client/process.h"
#include "setup/nickname.h"
#include "ui/unicode.h"
#include "conversion.h"
#include "ui/calls.h"
#include "answered_calls.h"
#include "held_file.h"

#include <tlhelp32.h>

namespace fs = std::filesystem;

// The checks that launch has made so far (the wrapped major3 at the end of this file counts them).
std::atomic<int> checks{0};

namespace {

fs::path fixture(const std::string& file) {
    return fs::path(ws(std::string(TAVRELON_BUILD) + "\\fixtures\\" + file));
}

const std::string refused = "Keine eindeutig erkannte TeamSpeak-3-EXE. Es wird nichts gestartet.";
const std::string install_folder_path = "C:\\Program Files\\TeamSpeak 3 Client";

// The arguments CommandLineToArgvW finds in a command line, the program's own first.
std::vector<std::string> split(const std::string& command) {
    int count = 0;
    std::wstring units = ws(command);
    auto** argv = reinterpret_cast<wchar_t**>(
        call("shell32.dll", "CommandLineToArgvW", units.c_str(), &count));
    std::vector<std::string> out;
    if (!argv) return out;
    for (int i = 0; i < count; ++i) out.push_back(us(argv[i]));
    LocalFree(argv);
    return out;
}

// The rows that the convention makes hard: blanks, tabs, quotes, backslashes at the end and before
// quotes, the empty argument, and text beyond ASCII.
const std::vector<std::string> hard = {
    "",
    "a",
    " ",
    "\t",
    "a b",
    "a\tb",
    "\"",
    "\"\"",
    "a\"b",
    "\" \"",
    "\\",
    "\\\\",
    "a\\",
    "a\\\\",
    "a b\\",
    "a b\\\\",
    "\\\"",
    "a\\\"b",
    "a\\\\\"b",
    "a b\\\"c",
    "C:\\Program Files\\",
    "C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe",
    "\\\\server\\share\\",
    "J\u00fcrgen \u2013 K\u00f6ln",
    "ts3server://ts.tavrelon.de?addbookmark=Tavrelon&nickname=Alex%20-%20JO62",
    "trailing blank ",
    " leading blank",
};

TEST(Start, HardArgumentsComeBackWhole) {
    const std::string program = "C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe";
    for (const std::string& argument : hard) {
        std::string command = line(program, {argument});
        std::vector<std::string> back = split(command);
        ASSERT_EQ(back.size(), 2u) << command;
        EXPECT_EQ(back[0], program) << command;
        EXPECT_EQ(back[1], argument) << command;
    }
    // All of them in one line, each still on its own.
    std::vector<std::string> back = split(line("prog.exe", hard));
    ASSERT_EQ(back.size(), hard.size() + 1);
    for (std::size_t i = 0; i < hard.size(); ++i) EXPECT_EQ(back[i + 1], hard[i]) << i;
}

TEST(Start, RandomArgumentsComeBackWhole) {
    std::mt19937 random(20261215);
    const std::vector<std::string> pieces = {" ", "\t", "\"", "\\", "\\", "a", "Z", "\u00fc", "%"};
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1), length(0, 10),
        many(1, 4);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> arguments(many(random));
        for (std::string& argument : arguments)
            for (std::size_t k = length(random); k > 0; --k) argument += pieces[piece(random)];
        std::string command = line("C:\\x y\\prog.exe", arguments);
        std::vector<std::string> back = split(command);
        ASSERT_EQ(back.size(), arguments.size() + 1) << command;
        for (std::size_t i = 0; i < arguments.size(); ++i)
            ASSERT_EQ(back[i + 1], arguments[i]) << "round " << round << ": " << command;
    }
}

// Every child of this test process, and their children, join one job; it is never closed, so
// the system ends whatever is left in it when the test process ends.
HANDLE job() {
    static HANDLE handle = [] {
        HANDLE j = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(j, GetCurrentProcess());
        return j;
    }();
    return handle;
}

JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting() {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info = {};
    QueryInformationJobObject(job(), JobObjectBasicAccountingInformation, &info, sizeof info,
                              nullptr);
    return info;
}

// Threads of this process: each started client adds one waiting thread until it ends.
int threads() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int n = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snapshot);
    return n;
}

// Waits (generously, only so that a fault cannot hang the run) until the condition holds.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 1200; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// One test's surroundings: the stand-in's record files in a fresh temporary folder named in the
// environment that launch passes on, the client copies it placed, and the hold event. Removes all
// of it, and its own folders, at the end.
struct bench {
    fs::path root, record, details;
    std::vector<fs::path> placed, made;
    HANDLE hold = nullptr;

    bench() {
        job();
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        root = fs::path(temp) / (L"tavrelon start " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
        record = root / L"record.txt";
        details = root / L"details.txt";
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_RECORD", record.c_str());
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_DETAILS", details.c_str());
    }
    ~bench() {
        if (hold) {
            SetEvent(hold);
            eventually([] { return accounting().ActiveProcesses <= 1; });
            CloseHandle(hold);
        }
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_RECORD", nullptr);
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_DETAILS", nullptr);
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", nullptr);
        std::error_code ignored;
        for (const fs::path& file : placed) fs::remove(file, ignored);
        for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
            fs::remove(*folder, ignored);  // only when empty: another test's files stay
        fs::remove_all(root, ignored);
    }

    // Started clients stay until release.
    void keep_running() {
        std::wstring name = L"tavrelon-hold-" + std::to_wstring(GetCurrentProcessId());
        hold = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", name.c_str());
    }
    void release() { SetEvent(hold); }

    // Copies a fixture to folder\name, creating the folders that are missing; gives the path.
    std::string place(const std::string& source, const std::string& folder, const std::string& name) {
        fs::path where = ws(folder);
        std::vector<fs::path> missing;
        for (fs::path f = where; !f.empty() && !fs::exists(f); f = f.parent_path()) missing.push_back(f);
        fs::create_directories(where);
        made.insert(made.end(), missing.rbegin(), missing.rend());
        fs::path target = where / ws(name);
        fs::copy_file(fixture(source), target, fs::copy_options::overwrite_existing);
        placed.push_back(target);
        return us(target.wstring());
    }
};

TEST(Start, ClientGetsQuotedPathBlankLinkAndItsOwnFolder) {
    struct where {
        std::string folder, name;
    };
    // The install folder, and a folder whose name needs the UTF-16 conversion.
    const where rows[] = {
        {install_folder_path, "ts3client_win64.exe"},
        {"C:\\Tavrelon Pr\u00fcfung \u00e4\u00f6\u00fc\\TeamSpeak 3 Client", "TS3Client_Win32.exe"},
    };
    for (const where& row : rows) {
        bench b;
        std::string path = b.place("client3.exe", row.folder, row.name);
        DWORD before = accounting().TotalProcesses;

        EXPECT_EQ(launch(path, "J\u00fcrgen DL1ABC - K\u00f6ln"), "");
        ASSERT_TRUE(eventually([&] { return lines_of(b.details).size() >= 1; })) << path;
        EXPECT_EQ(accounting().TotalProcesses, before + 1);

        std::vector<std::string> got = lines_of(b.record);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], "\"" + row.folder + "\\" + row.name + "\" ts3server://" +
                              std::string(server_host) +
                              "?addbookmark=Tavrelon&nickname=J%C3%BCrgen%20DL1ABC%20-%20K%C3%B6ln");
        EXPECT_EQ(got[1], row.folder);

        // Not hidden (no show flag at all), and all three standard handles on a character
        // device, the null device, not the test's own pipes.
        std::vector<std::string> how = lines_of(b.details);
        ASSERT_EQ(how.size(), 1u);
        EXPECT_EQ(how[0], "flags=0x100 show=0 in=2 out=2 err=2");
    }
}

// A path without a blank is written unquoted, and the link is never quoted.
TEST(Start, PathWithoutBlankIsNotQuoted) {
    bench b;
    std::string folder = "C:\\Tavrelon\\TS3";
    std::string path = b.place("client3.exe", folder, "ts3client_win64.exe");
    EXPECT_EQ(launch(path, "Alex - JO62"), "");
    ASSERT_TRUE(eventually([&] { return lines_of(b.record).size() >= 2; }));
    std::vector<std::string> got = lines_of(b.record);
    EXPECT_EQ(got[0], path + " ts3server://" + std::string(server_host) +
                          "?addbookmark=Tavrelon&nickname=Alex%20-%20JO62");
    EXPECT_EQ(got[1], folder);
}

TEST(Start, TwoCallsStartTwoClientsEachWithItsWaitingThread) {
    bench b;
    b.keep_running();
    std::string path = b.place("client3.exe", install_folder_path, "ts3client_win64.exe");
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION before = accounting();
    int base = threads();

    EXPECT_EQ(launch(path, "Alex DL1ABC - Berlin"), "");
    EXPECT_EQ(launch(path, "Alex - JO62"), "");
    // Short of four lines, the message says what the record holds and how many processes the job
    // counted, so that a client started but never run can be told from a lost line.
    ASSERT_TRUE(eventually([&] { return lines_of(b.record).size() >= 4; })) << [&] {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION now = accounting();
        std::string seen = "processes started " + std::to_string(now.TotalProcesses - before.TotalProcesses) +
                           ", running " + std::to_string(now.ActiveProcesses - before.ActiveProcesses) +
                           "; record:";
        for (const std::string& l : lines_of(b.record)) seen += "\n  " + l;
        return seen;
    }();

    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION running = accounting();
    EXPECT_EQ(running.TotalProcesses, before.TotalProcesses + 2);
    EXPECT_EQ(running.ActiveProcesses, before.ActiveProcesses + 2);
    EXPECT_EQ(threads(), base + 2);

    std::vector<std::string> got = lines_of(b.record);
    ASSERT_EQ(got.size(), 4u);
    std::string quoted = "\"" + path + "\" ";
    std::vector<std::string> commands = {got[0], got[2]};
    std::sort(commands.begin(), commands.end());
    EXPECT_EQ(commands[0], quoted + link("Alex - JO62"));
    EXPECT_EQ(commands[1], quoted + link("Alex DL1ABC - Berlin"));
    EXPECT_EQ(got[1], install_folder_path);
    EXPECT_EQ(got[3], install_folder_path);

    // When the clients end, their waiting threads end too.
    b.release();
    EXPECT_TRUE(eventually([&] { return accounting().ActiveProcesses == before.ActiveProcesses; }));
    EXPECT_TRUE(eventually([&] { return threads() == base; })) << threads() << " vs " << base;
}

TEST(Start, RefusedFilesStartNothing) {
    bench b;
    struct row {
        const char* source;
        std::string folder;
        const char* name;
    };
    const row rows[] = {
        {"client6.exe", install_folder_path, "ts3client_win64.exe"},  // a TeamSpeak 6 client
        {"plain.exe", install_folder_path, "ts3client_win64.exe"},    // another program renamed
        {"client3.exe", install_folder_path, "ts3client.exe"},        // a client under another name
        {"client3.exe", "C:\\Tavrelon\\Elsewhere", "ts3client_win64.exe.lnk"},
    };
    for (const row& r : rows) {
        std::string path = b.place(r.source, r.folder, r.name);
        DWORD before = accounting().TotalProcesses;
        EXPECT_EQ(launch(path, "Alex - JO62"), refused) << path;
        EXPECT_EQ(accounting().TotalProcesses, before) << path;
        fs::remove(ws(path));
    }
    DWORD before = accounting().TotalProcesses;
    EXPECT_EQ(launch(install_folder_path + "\\ts3client_win64.exe", "Alex - JO62"), refused);
    EXPECT_EQ(launch(install_folder_path, "Alex - JO62"), refused);
    EXPECT_EQ(accounting().TotalProcesses, before);
    EXPECT_FALSE(fs::exists(b.record));
}

// The system's own text for an error code, in US English, for comparison.
std::string system_text(DWORD code) {
    wchar_t buffer[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 1024,
                             nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n')) --n;
    return us(std::wstring(buffer, n));
}

// A file that passes recognition but is no program: the start fails with the "fork/exec" text.
TEST(Start, StartFailureGivesForkExecText) {
    bench b;
    std::string path = b.place("library3.dll", install_folder_path, "ts3client_win64.exe");
    ASSERT_TRUE(major3(path));
    DWORD before = accounting().TotalProcesses;
    std::string text = launch(path, "Alex - JO62");
    EXPECT_EQ(accounting().TotalProcesses, before);
    std::string head = "TeamSpeak 3 konnte nicht gestartet werden: fork/exec " + path + ": ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::string reason = text.substr(head.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(reason, system_text(ERROR_BAD_EXE_FORMAT)) << text;
}

// The process runner's failure texts for the working folder and the program.
TEST(Start, RunnerFailureTexts) {
    bench b;
    std::string program = b.place("client3.exe", "C:\\Tavrelon\\Runner", "ts3client_win64.exe");
    HANDLE process = nullptr;
    DWORD before = accounting().TotalProcesses;

    std::string missing = "C:\\Tavrelon\\Runner\\missing";
    EXPECT_EQ(spawn(program, {"x"}, missing, &process),
              "chdir " + missing + ": " + system_text(ERROR_FILE_NOT_FOUND));
    // A file is no working folder either.
    EXPECT_EQ(spawn(program, {"x"}, program, &process),
              "chdir " + program + ": " + system_text(ERROR_DIRECTORY));
    std::string absent = "C:\\Tavrelon\\Runner\\absent.exe";
    EXPECT_EQ(spawn(absent, {"x"}, "C:\\Tavrelon\\Runner", &process),
              "fork/exec " + absent + ": " + system_text(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(process, nullptr);
    EXPECT_EQ(accounting().TotalProcesses, before);
}

// The pause-and-try-again of opens and starts, with the real open: only a file in use is tried
// again, and only until the span has passed. A file held without sharing is let go by the
// attempt itself on its third answer, so the fourth try opens it; a file held throughout is still
// in use after the span; a missing file and a folder (which CreateFileW opens only with backup
// semantics, "CreateFileW function (fileapi.h)") each fail at the first try. ERROR_LOCK_VIOLATION is what Windows answers for a file
// another program has locked a part of; Wine enforces no byte-range lock on an open, a read or a
// start (measured: a file locked whole by another process opened, read and started), so that
// row gives the answers itself.
TEST(Start, OnlyAFileInUseIsTriedAgain) {
    bench b;
    std::string folder = "C:\\Tavrelon\\Busy";
    std::string file = b.place("client3.exe", folder, "busy.bin");
    struct row {
        const char* name;
        std::string path;
        bool held;
        int release_after;  // the try after which the hold goes; 0 never
        DWORD result;
        int tries;          // exactly this many tries; 0: more than one
    } rows[] = {
        {"held, let go after the third try", file, true, 3, 0, 4},
        {"held throughout", file, true, 0, ERROR_SHARING_VIOLATION, 0},
        {"missing", folder + "\\missing.bin", false, 0, ERROR_FILE_NOT_FOUND, 1},
        {"a folder", folder, false, 0, ERROR_ACCESS_DENIED, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        occupant other(ws(file), GENERIC_READ, 0, r.held ? INFINITE : 0);
        ASSERT_TRUE(other.held());
        if (!r.held) other.let_go();
        int tries = 0;
        DWORD result = patiently([&] {
            ++tries;
            HANDLE h = CreateFileW(ws(r.path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                return DWORD(0);
            }
            DWORD error = GetLastError();
            if (tries == r.release_after) other.let_go();
            return error;
        });
        EXPECT_EQ(result, r.result);
        if (r.tries) EXPECT_EQ(tries, r.tries);
        else EXPECT_GT(tries, 1) << "a file in use was not tried again";
    }
    const DWORD answers[] = {ERROR_LOCK_VIOLATION, ERROR_LOCK_VIOLATION, 0};
    int tries = 0;
    EXPECT_EQ(patiently([&] { return answers[tries++]; }), 0u);
    EXPECT_EQ(tries, 3);
}

// The runner's start of a program that another program holds open without sharing, as a virus
// scanner may right after an installation: CreateProcessW answers ERROR_SHARING_VIOLATION then
// (measured under Wine), so the start is tried again for a moment. Held for about a second, the
// program starts; held past the span, the start fails with the fork/exec text and nothing starts.
TEST(Start, RunnerTriesAProgramInUseAgainForAMoment) {
    bench b;
    std::string folder = "C:\\Tavrelon\\Runner Busy";
    std::string program = b.place("client3.exe", folder, "ts3client_win64.exe");
    for (bool past : {false, true}) {
        SCOPED_TRACE(past ? "held past the span" : "held about a second");
        DWORD before = accounting().TotalProcesses;
        occupant other(ws(program), GENERIC_READ, 0, past ? INFINITE : 1000);
        ASSERT_TRUE(other.held());
        HANDLE process = nullptr;
        std::string error = spawn(program, {"x"}, folder, &process);
        other.let_go();
        if (past) {
            EXPECT_EQ(error, "fork/exec " + program + ": " + system_text(ERROR_SHARING_VIOLATION));
            EXPECT_EQ(process, nullptr);
            EXPECT_EQ(accounting().TotalProcesses, before);
        } else {
            EXPECT_EQ(error, "");
            ASSERT_NE(process, nullptr);
            EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0);
            CloseHandle(process);
            EXPECT_EQ(accounting().TotalProcesses, before + 1);
        }
    }
    std::vector<std::string> got = lines_of(b.record);
    ASSERT_EQ(got.size(), 2u) << "one start, from the program's own folder";
    EXPECT_EQ(got[1], folder);
}

// The client's file in use by another program when the client is to start, as right after an
// installation while a virus scanner reads the new file: launch tries to take hold of it again
// for a moment. Held without sharing for about a second, the client starts. Past the span the
// start fails with the fork/exec text and the system's reason, at once after the tries and before
// any check: the hold's own open, which shares reading only, is refused both for a file held
// without sharing and for one held open for writing. Nothing starts then.
TEST(Start, ClientInUseIsTriedAgainForAMoment) {
    bench b;
    std::string folder = "C:\\Tavrelon Busy\\TeamSpeak 3 Client";
    std::string path = b.place("client3.exe", folder, "ts3client_win64.exe");
    const std::string cannot = "TeamSpeak 3 konnte nicht gestartet werden: fork/exec " + path + ": " +
                               system_text(ERROR_SHARING_VIOLATION);
    struct row {
        const char* name;
        DWORD access, share, span;
        std::string text;
        int checked;  // checks made
    } rows[] = {
        {"held without sharing for about a second", GENERIC_READ, 0, 1000, "", 1},
        {"held without sharing past the span", GENERIC_READ, 0, INFINITE, cannot, 0},
        {"held for writing past the span", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, INFINITE, cannot, 0},
    };
    std::size_t starts = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        DWORD before = accounting().TotalProcesses;
        occupant other(ws(path), r.access, r.share, r.span);
        ASSERT_TRUE(other.held());
        int checked_before = checks;
        std::string result = launch(path, "Alex - JO62");
        other.let_go();
        EXPECT_EQ(result, r.text);
        EXPECT_EQ(checks - checked_before, r.checked);
        if (result.empty()) ++starts;
        EXPECT_TRUE(eventually([&] { return lines_of(b.record).size() == 2 * starts; }));
        EXPECT_EQ(accounting().TotalProcesses, before + (result.empty() ? 1 : 0));
    }
    EXPECT_EQ(lines_of(b.record).size(), 2u);
}

// "Access denied" for the client's file stays final: the client is no file the assistant has
// just written, so unlike a file in use it is not tried again. Answered in the system's place
// (Wine gives no such answer for a file another program opens) once only, so that a second try
// would succeed: at the hold's open, after which the check still passes and the client, which
// could not be held, is refused; and at the start itself. Either way the member reads the
// fork/exec text with the system's reason after one try, and nothing starts.
TEST(Start, AccessDeniedToTheClientIsFinal) {
    bench b;
    std::string path = b.place("client3.exe", "C:\\Tavrelon Denied\\TeamSpeak 3 Client",
                               "ts3client_win64.exe");
    const std::wstring client = ws(path);
    const std::string denied = "TeamSpeak 3 konnte nicht gestartet werden: fork/exec " + path + ": " +
                               system_text(ERROR_ACCESS_DENIED);
    for (bool at_start : {false, true}) {
        SCOPED_TRACE(at_start ? "at the start" : "at the hold's open");
        int asked = 0;
        auto once = [&](const std::wstring& file) -> DWORD {
            if (file != client) return 0;
            return ++asked == 1 ? ERROR_ACCESS_DENIED : 0;
        };
        answers denial;
        if (at_start) denial.start = once;
        else denial.open = [&](const std::wstring& file, DWORD, DWORD) { return once(file); };
        DWORD before = accounting().TotalProcesses;
        int checked_before = checks;
        std::string result;
        {
            answering answered(std::move(denial));
            result = launch(path, "Alex - JO62");
        }
        EXPECT_EQ(result, denied);
        EXPECT_EQ(asked, 1) << "access denied was tried again";
        EXPECT_EQ(checks - checked_before, 1);
        EXPECT_EQ(accounting().TotalProcesses, before);
    }
    EXPECT_FALSE(fs::exists(b.record));
}

// A child inherits only its own standard handles: a pipe of another child that is open in this
// process while a client starts (here the test's own pipe, standing for the download tool's) is
// not held by the new child. Once this process lets go of the pipe's writing end, its reader sees
// the end at once, while the child still runs; had the child inherited that end, the reader
// would wait for the child. Shown for a client start and for a tool whose output is collected.
TEST(Start, ChildrenHoldNoOtherChildsPipeOpen) {
    bench b;
    b.keep_running();
    std::string program = b.place("client3.exe", "C:\\Tavrelon\\Runner", "ts3client_win64.exe");
    for (bool collected : {false, true}) {
        SCOPED_TRACE(collected ? "a tool whose output is collected" : "a client start");
        ResetEvent(b.hold);
        SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
        HANDLE reader = nullptr, writer = nullptr;
        ASSERT_TRUE(CreatePipe(&reader, &writer, &sa, 0));
        DWORD before = accounting().ActiveProcesses;
        HANDLE process = nullptr;
        std::thread tool;
        if (collected) {
            tool = std::thread([&] {
                std::string output;
                DWORD code = 0;
                execute(program, {"x"}, true, true, &output, &code);
            });
        } else {
            ASSERT_EQ(spawn(program, {"x"}, "C:\\Tavrelon\\Runner", &process), "");
        }
        ASSERT_TRUE(eventually([&] { return accounting().ActiveProcesses > before; }));

        // Should the child hold the pipe after all, it is let go after ten seconds, so that the
        // read below ends and the fault shows as a failure rather than a hang.
        HANDLE read_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread watchdog([&] {
            if (WaitForSingleObject(read_done, 10000) == WAIT_TIMEOUT) SetEvent(b.hold);
        });
        CloseHandle(writer);
        char byte = 0;
        DWORD got = 0;
        BOOL read = ReadFile(reader, &byte, 1, &got, nullptr);
        DWORD reason = GetLastError();
        bool still_running = accounting().ActiveProcesses > before;
        SetEvent(read_done);
        watchdog.join();
        EXPECT_FALSE(read);
        EXPECT_EQ(reason, static_cast<DWORD>(ERROR_BROKEN_PIPE));
        EXPECT_TRUE(still_running) << "the reader waited for the child to end";

        b.release();
        EXPECT_TRUE(eventually([&] { return accounting().ActiveProcesses <= before; }));
        if (tool.joinable()) tool.join();
        if (process) CloseHandle(process);
        CloseHandle(read_done);
        CloseHandle(reader);
    }
}

}  // namespace

// Whatever a member types, the client gets exactly one argument, the link, whose query holds
// exactly the bookmark and the nickname formed from the fields (seeded; the seed is printed).
TEST(Start, RandomFieldsReachTheClientOnlyAsTheLink) {
    const char* env_seed = std::getenv("TAVRELON_SEED");
    unsigned seed = env_seed ? static_cast<unsigned>(std::strtoul(env_seed, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (TAVRELON_SEED repeats it)");
    std::mt19937 random(seed);
    // The characters that could change a command line or a query if they got through unescaped.
    const std::vector<std::string> pool = {
        "a", "Z", "0", " ", "\t", "\"", "\\", "&", "=", "?", "#", "%", "+", "/", ":", "@", "^", "|",
        "<", ">", "'", "`", "$", "\r\n", "\xc3\xbc", "\xe2\x80\x93", "\xe3\x80\x80", "\xf0\x9f\x93\xbb", "-", "~"};
    auto field = [&] {
        std::string out;
        for (int n = std::uniform_int_distribution<int>(0, 40)(random); n > 0; --n)
            out += pool[std::uniform_int_distribution<std::size_t>(0, pool.size() - 1)(random)];
        return out;
    };
    auto decode = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    };

    bench b;
    std::string path = b.place("client3.exe", install_folder_path, "ts3client_win64.exe");
    const std::string prefix = "ts3server://" + std::string(server_host) + "?";
    for (std::size_t round = 1; round <= 25; ++round) {
        std::string nick = nickname(field(), field(), field());
        ASSERT_EQ(launch(path, nick), "");
        ASSERT_TRUE(eventually([&] { return lines_of(b.record).size() >= 2 * round; }));
        std::vector<std::string> got = split(lines_of(b.record)[2 * round - 2]);
        ASSERT_EQ(got.size(), 2u) << "nickname " << nick;
        ASSERT_EQ(got[1].rfind(prefix, 0), 0u) << got[1];
        std::string query = got[1].substr(prefix.size());
        std::size_t amp = query.find('&');
        ASSERT_NE(amp, std::string::npos) << query;
        EXPECT_EQ(query.substr(0, amp), "addbookmark=Tavrelon");
        std::string rest = query.substr(amp + 1);
        EXPECT_EQ(rest.find('&'), std::string::npos) << query;
        ASSERT_EQ(rest.rfind("nickname=", 0), 0u) << query;
        EXPECT_EQ(decode(rest.substr(9)), nick);
    }
}

// The client that was checked is the client that starts. A thread keeps replacing the client's
// file, in turns with a fresh copy of another program (the stand-in download tool, which records
// its start) and a fresh copy of the client, while launch runs again and again. launch holds the
// file from before its check until the process exists, so each call starts the checked client or
// refuses what it finds, and the other program never runs.
TEST(Start, CheckedClientCannotBeSwappedBeforeItStarts) {
    bench b;
    std::string folder = "C:\\Tavrelon Swap\\TeamSpeak 3 Client";
    std::string path = b.place("client3.exe", folder, "ts3client_win64.exe");
    std::string client_copy = b.place("client3.exe", folder, "client.copy");
    std::string other_copy = b.place("curl.exe", folder, "other.copy");
    std::string next = folder + "\\next.tmp";
    b.placed.push_back(fs::path(ws(next)));
    fs::path other_record = b.root / L"other.txt";
    SetEnvironmentVariableW(L"TAVRELON_CURL_RECORD", other_record.c_str());

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0}, refusals{0};
    std::thread swapper([&] {
        std::wstring target = ws(path), staged = ws(next);
        const std::wstring sources[2] = {ws(other_copy), ws(client_copy)};
        for (int turn = 0; !stop; turn ^= 1) {
            CopyFileW(sources[turn].c_str(), staged.c_str(), FALSE);
            // Replacing the file needs it unheld: while launch holds it, try again.
            while (!stop && !MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                ++refusals;
                Sleep(0);
            }
            ++swaps;
        }
    });
    // Each call starts the client, refuses the other program in its place, or cannot take hold
    // of the file while it is being replaced. A running program's file cannot be replaced, so
    // each started one is let go before the next call.
    int started = 0, declined = 0, busy_file = 0, calls = 0;
    const std::string cannot = "TeamSpeak 3 konnte nicht gestartet werden: fork/exec " + path + ": ";
    for (; calls < 4000 && started < 40; ++calls) {
        std::string result = launch(path, "Alex - Berlin");
        if (result.empty()) ++started;
        else if (result == refused) ++declined;
        else if (result.rfind(cannot, 0) == 0) ++busy_file;
        else ADD_FAILURE() << result;
        if (result.empty()) eventually([] { return accounting().ActiveProcesses <= 1; });
    }
    stop = true;
    swapper.join();
    std::printf("%d calls: %d started, %d refused, %d while replaced; %d swaps, %d replacements "
                "refused\n", calls, started, declined, busy_file, swaps.load(), refusals.load());
    EXPECT_TRUE(eventually([] { return accounting().ActiveProcesses <= 1; }));
    EXPECT_GT(started, 0);
    EXPECT_GT(swaps, 0);
    EXPECT_FALSE(fs::exists(other_record)) << "the other program ran in the client's place";
    EXPECT_TRUE(eventually([&] { return lines_of(b.record).size() == 2u * started; }));
    SetEnvironmentVariableW(L"TAVRELON_CURL_RECORD", nullptr);
}


// The check that launch makes, seen from the test: this program is linked with the check
// wrapped (CMake's --wrap for win_launch_test), so a test can act at the moment the check has
// passed and the client is about to start. Every call goes on to the real check.
std::function<void(const std::string&)> after_check;
bool real_major3(const std::string& path) asm("__real__Z6major3RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
bool wrapped_major3(const std::string& path) asm("__wrap__Z6major3RKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
bool wrapped_major3(const std::string& path) {
    ++checks;
    bool passed = real_major3(path);
    if (passed && after_check) after_check(path);
    return passed;
}

namespace {

// Another program's bytes to put in the client's place: the stand-in download tool, which records
// its start in a file of the bench while it is the one the environment names.
struct intruder {
    std::string bytes;
    fs::path record;
    explicit intruder(const bench& b) : record(b.root / L"other.txt") {
        std::ifstream in(fixture("curl.exe"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        SetEnvironmentVariableW(L"TAVRELON_CURL_RECORD", record.c_str());
    }
    ~intruder() { SetEnvironmentVariableW(L"TAVRELON_CURL_RECORD", nullptr); }
};

// After a tampering while the client was held: the other program could read it but neither
// rewrite nor delete it, and the client that started is the checked one, not the intruder.
void expect_checked_client_started(const bench& b, const intruder& other, const tampering& seen,
                                   const std::string& result) {
    expect_held(seen, "client");
    EXPECT_EQ(result, "");
    EXPECT_TRUE(eventually([&] { return lines_of(b.record).size() >= 2; }))
        << "the checked client did not start";
    EXPECT_TRUE(eventually([] { return accounting().ActiveProcesses <= 1; }));
    EXPECT_FALSE(fs::exists(other.record)) << "the other program ran in the client's place";
}

}  // namespace

// What the hold is for: between its check and its start the client can be read by another
// program, but not opened for writing, overwritten in place (here with another program's bytes,
// the stand-in download tool, which records its start) or deleted; the client that starts is the
// checked one. (Wine refuses to replace a held file whatever its sharing, so the swap test above
// cannot tell a hold that shares writing and deleting from one that does not; these can.)
TEST(Start, HeldClientCanBeReadButNotRewrittenOrDeleted) {
    bench b;
    std::string path = b.place("client3.exe", "C:\\Tavrelon Rewrite\\TeamSpeak 3 Client",
                               "ts3client_win64.exe");
    intruder other(b);
    ASSERT_FALSE(other.bytes.empty());

    int checks = 0;
    tampering seen;
    after_check = [&](const std::string& checked) {
        if (checked != path) return;
        ++checks;
        seen = tamper(ws(path), other.bytes);
    };
    std::string result = launch(path, "Alex - Berlin");
    after_check = nullptr;

    EXPECT_EQ(checks, 1);
    expect_checked_client_started(b, other, seen, result);
}

// The hold at the very moment of the start: when launch calls CreateProcessW for the client
// (answered here by the system itself, after the test has acted), another program can read the
// client but neither overwrite it in place nor delete it, and the client that starts is the
// checked one. A hold let go before the start fails this every time, where the swap test above
// can only meet such a moment by chance.
TEST(Start, ClientIsHeldAtTheMomentItStarts) {
    bench b;
    std::string path = b.place("client3.exe", "C:\\Tavrelon Moment\\TeamSpeak 3 Client",
                               "ts3client_win64.exe");
    intruder other(b);
    ASSERT_FALSE(other.bytes.empty());

    const std::wstring client = ws(path);
    int starts = 0;
    tampering seen;
    std::string result;
    {
        answering at_start({.start = [&](const std::wstring& program) {
            if (program == client && ++starts == 1) seen = tamper(client, other.bytes);
            return DWORD(0);
        }});
        result = launch(path, "Alex - Berlin");
    }

    EXPECT_EQ(starts, 1);
    expect_checked_client_started(b, other, seen, result);
}
