// The job that binds the programs the assistant waits on to its own life: a program run through
// `execute` (reg.exe, the download tool) is in it, a client started through `spawn` is not, and
// no child can ever hold the job's handle. This test program itself runs in no job, so a job
// that a child is in can only be the one the code under test put it in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "answered_calls.h"
#include "client/process.h"
#include "ui/calls.h"
#include "ui/unicode.h"
#include "conversion.h"

#include "../children.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder of this test program holding the stand-in client under two names, one for the
// tool that execute runs and one for the client that start starts; removed at the end. The
// stand-in records its command line in the folder's record file as soon as it runs, and stays
// until the hold event is set.
struct bench {
    fs::path root, record;
    std::string tool, client;
    HANDLE hold = nullptr;

    bench() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        root = fs::path(temp) / (L"tavrelon job " + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::path source = fs::path(ws(std::string(TAVRELON_BUILD) + "\\fixtures\\client3.exe"));
        fs::copy_file(source, root / L"tool.exe");
        fs::copy_file(source, root / L"ts3client_win64.exe");
        tool = us((root / L"tool.exe").wstring());
        client = us((root / L"ts3client_win64.exe").wstring());
        record = root / L"record.txt";
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_RECORD", record.c_str());
        std::wstring name = L"tavrelon-job-" + std::to_wstring(GetCurrentProcessId());
        hold = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", name.c_str());
    }
    ~bench() {
        SetEvent(hold);
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", nullptr);
        SetEnvironmentVariableW(L"TAVRELON_CLIENT_RECORD", nullptr);
        CloseHandle(hold);
        std::error_code ignored;
        // The released stand-ins may take a moment to end and let go of their files.
        for (int i = 0; i < 200 && (fs::remove_all(root, ignored), fs::exists(root)); ++i) Sleep(50);
    }
};

// The child of this process started from tool.exe, once it runs its own code; 0 when none does
// within a minute. A snapshot alone also lists a child that is still suspended, before the start
// has put it in the job; the stand-in's record line comes only after the start let it run.
DWORD running_tool(const bench& b) {
    for (int i = 0; i < 1200; ++i) {
        std::ifstream in(b.record, std::ios::binary);
        std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (lines.find("tool.exe") != std::string::npos) return child(GetCurrentProcessId(), L"tool.exe");
        Sleep(50);
    }
    return 0;
}

bool in_job(HANDLE process, HANDLE job) {
    BOOL in = FALSE;
    return IsProcessInJob(process, job, &in) && in;
}

}  // namespace

// A tool whose output is collected runs in the job while it runs; a client started meanwhile is
// in no job at all, so nothing ends it when the assistant ends.
TEST(Job, ToolsRunInTheJobAndTheClientInNone) {
    ASSERT_FALSE(in_job(GetCurrentProcess(), nullptr)) << "the test program itself runs in a job";
    ASSERT_NE(bond(), nullptr);
    bench b;

    std::string output, result;
    DWORD code = 0;
    std::thread tool([&] { result = execute(b.tool, {"x"}, true, true, &output, &code); });
    DWORD pid = running_tool(b);
    ASSERT_NE(pid, 0u) << "the tool did not start";
    // Wine answers IsProcessInJob only with this access (Windows also with the limited one).
    HANDLE running = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    ASSERT_NE(running, nullptr);
    EXPECT_TRUE(in_job(running, bond())) << "the tool runs outside the job";
    CloseHandle(running);

    HANDLE client = nullptr;
    ASSERT_EQ(spawn(b.client, {"x"}, us(b.root.wstring()), &client), "");
    EXPECT_FALSE(in_job(client, bond())) << "the client runs in the job";
    EXPECT_FALSE(in_job(client, nullptr)) << "the client runs in a job";

    SetEvent(b.hold);
    tool.join();
    EXPECT_EQ(result, "");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(WaitForSingleObject(client, 60000), WAIT_OBJECT_0);
    CloseHandle(client);
}

// The lines of the stand-in's record: two for each start that ran its own code.
std::vector<std::string> recorded(const bench& b) {
    std::ifstream in(b.record, std::ios::binary);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Some launchers run the assistant itself in a job, and where the assistant's job cannot nest in
// that one the system refuses the assignment: the tool is then ended before it ran, and its start
// fails with the fork/exec text and the system's reason. Made here as the system makes it: a
// first tool holds the assistant's job busy, then this test program (a test runs in a process of
// its own) joins another job, so that the job of the next tool, inherited from here, and the
// assistant's job are not of one nesting.
TEST(Job, ToolTheSystemKeepsOutOfTheJobNeverRuns) {
    ASSERT_NE(bond(), nullptr);
    bench b;
    std::string first_result;
    DWORD first_code = 1;
    std::thread first([&] { first_result = execute(b.tool, {"x"}, true, true, nullptr, &first_code); });
    ASSERT_NE(running_tool(b), 0u) << "the first tool did not start";

    HANDLE outer = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(outer, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ASSERT_TRUE(SetInformationJobObject(outer, JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits));
    ASSERT_TRUE(AssignProcessToJobObject(outer, GetCurrentProcess()));
    // What the system answers for such an assignment, asked of a suspended child of this test.
    DWORD refusal = 0;
    {
        std::wstring program = ws(b.client), command = L"\"" + program + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION info = {};
        ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                                   CREATE_SUSPENDED, nullptr, nullptr, &si, &info));
        if (!AssignProcessToJobObject(bond(), info.hProcess)) refusal = GetLastError();
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 60000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    ASSERT_NE(refusal, 0u) << "the system put a child of another nesting in the job";

    // The next tool does not wait for the hold.
    SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", nullptr);
    DWORD code = 1;
    EXPECT_EQ(execute(b.tool, {"x"}, true, true, nullptr, &code),
              "fork/exec " + b.tool + ": " + explain(refusal));
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    ASSERT_TRUE(QueryInformationJobObject(bond(), JobObjectBasicAccountingInformation, &accounting,
                                          sizeof accounting, nullptr));
    EXPECT_EQ(accounting.TotalProcesses, 1u) << "the system did put the next tool in the job";

    SetEvent(b.hold);
    first.join();
    EXPECT_EQ(first_result, "");
    EXPECT_EQ(first_code, 0u);
    EXPECT_EQ(recorded(b).size(), 2u) << "the tool kept out of the job ran";
}

// A system that gives no job at all (the job or its limit refused): no tool runs, and each start
// fails with the fork/exec text and the system's reason, here answered in the system's place on
// the first use of the job in this test program's process.
TEST(Job, NoJobNoTool) {
    bench b;
    // A tool that ran after all ends at once, so that execute, which waits for it, comes back.
    SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", nullptr);
    DWORD asked = 0;
    {
        answering refused({.job = [&] {
            ++asked;
            return DWORD(ERROR_NOT_ENOUGH_QUOTA);
        }});
        DWORD code = 1;
        EXPECT_EQ(execute(b.tool, {"x"}, true, true, nullptr, &code),
                  "fork/exec " + b.tool + ": " + explain(ERROR_NOT_ENOUGH_QUOTA));
    }
    EXPECT_EQ(asked, 1u) << "the job was made before this test, or more than once";
    EXPECT_EQ(bond(), nullptr);
    DWORD code = 1;
    EXPECT_EQ(execute(b.tool, {"x"}, true, true, nullptr, &code),
              "fork/exec " + b.tool + ": " + explain(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_EQ(recorded(b).size(), 0u) << "a tool ran without the job";
}

// The job's handle must stay the assistant's only one: a child that held a copy would keep the
// job, and with it the download tool, alive after the assistant has ended. Every start of the
// assistant passes its children an explicit list of handles, so none of them could pick up the
// handle even if it were inheritable; the one start that would is a start with inheritance and
// no list, so that is what this test makes (suspended, then ended unrun), and it looks into the
// child for a job handle under the same value, where an inherited copy would be.
TEST(Job, ChildStartedInheritingEverythingGetsNoJobHandle) {
    ASSERT_NE(bond(), nullptr);
    bench b;
    std::wstring program = ws(b.client);
    std::wstring command = L"\"" + program + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                               CREATE_SUSPENDED, nullptr, nullptr, &si, &info));
    HANDLE copy = nullptr;
    bool held = DuplicateHandle(info.hProcess, bond(), GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    // Whatever else may sit under that value in the child, only a job answers this.
    bool job = held && QueryInformationJobObject(copy, JobObjectBasicAccountingInformation,
                                                 &accounting, sizeof accounting, nullptr);
    EXPECT_FALSE(job) << "the child holds the job's handle";
    if (copy) CloseHandle(copy);
    TerminateProcess(info.hProcess, 1);
    WaitForSingleObject(info.hProcess, 60000);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}
