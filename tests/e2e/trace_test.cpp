// What the assistant asks of the window system around its window's creation, read from Wine's
// relay trace of user32: every call into user32 with its arguments and its answer, in the order
// made, also for functions found by name at run time. Wine writes the trace to the Linux standard
// error of the traced process, which a Windows parent cannot redirect (a started process keeps its
// parent's, whatever its standard handles say); so the real assistant is started here through
// /bin/sh by `wine` with its standard error sent to a file of the test. Wine's own setting
// HKCU\Software\Wine\Debug\RelayInclude narrows the trace to user32 for the test's run, so that it
// stays small.
//
// Under Wine every process is DPI-aware from its start and SetProcessDpiAwarenessContext is
// refused (access denied), so what these tests can show of the sharp text is the request itself,
// its context and its place before the first window; Windows does the drawing. Wine has no
// integrity levels either: the filter call is seen in the trace, and the message reaches the
// window from another process all the same.
#include <gtest/gtest.h>

#include "../linux_side.h"
#include "drive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

// One call of the trace: its line, the thread that made it ("010c") and its arguments as the
// trace writes them (hexadecimal words; a text argument followed by its text).
struct traced {
    std::size_t line = none;
    std::string thread;
    std::vector<std::string> args;
};

// The calls of user32's function name, in the order made. The arguments are split at commas,
// which is right for every call read here: none has a text with a comma.
std::vector<traced> calls(const std::vector<std::string>& trace, const std::string& name) {
    std::vector<traced> out;
    const std::string mark = ":Call user32." + name + "(";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const std::string& l = trace[i];
        std::size_t at = l.find(mark), end = l.rfind(") ret=");
        if (at == std::string::npos || end == std::string::npos || end < at + mark.size()) continue;
        traced c;
        c.line = i;
        c.thread = l.substr(0, at);
        std::string list = l.substr(at + mark.size(), end - at - mark.size());
        for (std::size_t from = 0; !list.empty();) {
            std::size_t comma = list.find(',', from);
            c.args.push_back(list.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        out.push_back(c);
    }
    return out;
}

// The answer of a call: the value after "retval=" on the first return of that function on the
// call's thread after it; none when the trace has no such line.
std::size_t answer_of(const std::vector<std::string>& trace, const traced& c, const std::string& name) {
    const std::string mark = c.thread + ":Ret  user32." + name + "() retval=";
    for (std::size_t i = c.line + 1; i < trace.size(); ++i)
        if (trace[i].rfind(mark, 0) == 0) return std::stoull(trace[i].substr(mark.size(), 16), nullptr, 16);
    return none;
}

std::uint64_t word_of(const std::string& hex) { return std::stoull(hex, nullptr, 16); }

// The first call that registers a window class or makes a window of any kind (a box or dialog
// included); none when there is none.
std::size_t first_window(const std::vector<std::string>& trace) {
    const char* const makers[] = {":Call user32.RegisterClass", ":Call user32.CreateWindowEx",
                                  ":Call user32.MessageBox", ":Call user32.DialogBox",
                                  ":Call user32.CreateDialog"};
    for (std::size_t i = 0; i < trace.size(); ++i)
        for (const char* maker : makers)
            if (trace[i].find(maker) != std::string::npos) return i;
    return none;
}

const wchar_t* const debug_key = L"Software\\Wine\\Debug";

class Traced : public testing::Test {
protected:
    folder_fixture fx{L"traced " + test_name()};
    std::wstring trace_file = fx.path(L"user32.txt");
    bool had_include = false;
    std::wstring old_include;

    // Wine reads RelayInclude when a traced process starts; any value there before is put back.
    void SetUp() override {
        ASSERT_EQ(FindWindowW(L"TavrelonTS3Setup", nullptr), nullptr) << "an assistant runs already";
        wchar_t value[1024] = {};
        DWORD size = sizeof value - sizeof(wchar_t);
        had_include = RegGetValueW(HKEY_CURRENT_USER, debug_key, L"RelayInclude", RRF_RT_REG_SZ, nullptr,
                                   value, &size) == ERROR_SUCCESS;
        old_include = value;
        set_include(L"user32.*");
    }
    void TearDown() override {
        if (had_include) set_include(old_include);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, debug_key, L"RelayInclude");
    }
    static void set_include(const std::wstring& value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, debug_key, L"RelayInclude", REG_SZ, value.c_str(),
                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // Starts the assistant traced and waits for its visible main window, which the session then
    // holds with its process (opened by the window's process id: Wine hands back no handle for a
    // program started through the Linux shell).
    bool open_traced(session& s) {
        std::wstring command = L"sh -c \"exec \\\"$0\\\" \\\"$1\\\" 2>\\\"$2\\\"\" \"" + u8(TAVRELON_WINE) + L"\" " +
                               unix_path(product()) + L" " + unix_path(trace_file);
        std::wstring env = block({{L"WINEDEBUG", L"-all,+relay"}});
        STARTUPINFOW si = {sizeof si};
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                            env.data(), nullptr, &si, &pi)) {
            ADD_FAILURE() << "the shell did not start: error " << GetLastError();
            return false;
        }
        if (pi.hProcess) CloseHandle(pi.hProcess);
        if (pi.hThread) CloseHandle(pi.hThread);
        HWND found = nullptr;
        for (int i = 0; i < 1200; ++i) {
            found = FindWindowW(L"TavrelonTS3Setup", nullptr);
            if (found && IsWindowVisible(found)) break;
            found = nullptr;
            Sleep(50);
        }
        if (!found) {
            ADD_FAILURE() << "the traced assistant showed no window";
            return false;
        }
        s.window = found;
        s.process.dwThreadId = GetWindowThreadProcessId(found, &s.process.dwProcessId);
        s.process.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                                         s.process.dwProcessId);
        if (!s.process.hProcess) {
            ADD_FAILURE() << "the assistant's process could not be opened: error " << GetLastError();
            return false;
        }
        return answers(s);
    }

    // The trace's lines once the assistant has ended.
    std::vector<std::string> trace() const { return lines_of(trace_file); }
};

}  // namespace

// At its entry, before it registers its window class or makes any window, the assistant asks
// once for DPI_AWARENESS_CONTEXT_UNAWARE_GDISCALED, (DPI_AWARENESS_CONTEXT)-5, which the trace
// writes as the word fffffffffffffffb. Wine refuses it and the window opens and closes as always.
TEST_F(Traced, SharpTextIsAskedForOnceBeforeTheFirstWindow) {
    session s;
    ASSERT_TRUE(open_traced(s));
    EXPECT_EQ(shut(s), 0u);
    std::vector<std::string> lines = trace();
    std::vector<traced> asked = calls(lines, "SetProcessDpiAwarenessContext");
    ASSERT_EQ(asked.size(), 1u) << "calls of SetProcessDpiAwarenessContext in " << lines.size() << " lines";
    ASSERT_EQ(asked[0].args.size(), 1u) << lines[asked[0].line];
    EXPECT_EQ(asked[0].args[0], "fffffffffffffffb") << lines[asked[0].line];
    std::size_t first = first_window(lines);
    ASSERT_NE(first, none) << "no window in the trace";
    EXPECT_LT(asked[0].line, first) << lines[asked[0].line] << "\nafter\n" << lines[first];
}

// Once the main window exists, the assistant lets the registered message "TaskbarButtonCreated"
// through the window's message filter: ChangeWindowMessageFilterEx once, with the main window,
// the number that RegisterWindowMessageW gave the assistant (the same as in every program),
// MSGFLT_ALLOW (1) and no filter structure. The message, sent from this other process, still
// reaches the window's procedure afterwards, which hands it on to DefWindowProcW.
TEST_F(Traced, TaskbarsMessageIsLetThroughOnceTheWindowExists) {
    const UINT made = RegisterWindowMessageW(L"TaskbarButtonCreated");
    ASSERT_NE(made, 0u);
    const LPARAM marker = 0x5eed;  // tells this test's message from any other
    session s;
    ASSERT_TRUE(open_traced(s));
    DWORD_PTR ignored = 0;
    EXPECT_TRUE(SendMessageTimeoutW(s.window, made, 0, marker, SMTO_ABORTIFHUNG, 10000, &ignored));
    const std::uint64_t window = reinterpret_cast<std::uintptr_t>(s.window);
    EXPECT_EQ(shut(s), 0u);
    std::vector<std::string> lines = trace();

    std::size_t registered = none;
    for (const traced& c : calls(lines, "RegisterWindowMessageW"))
        if (c.args.size() == 1 && c.args[0].find("L\"TaskbarButtonCreated\"") != std::string::npos)
            registered = answer_of(lines, c, "RegisterWindowMessageW");
    ASSERT_NE(registered, none) << "the assistant did not register the message";
    EXPECT_EQ(registered, made);

    std::size_t created = none;
    for (const traced& c : calls(lines, "CreateWindowExW"))
        if (created == none && answer_of(lines, c, "CreateWindowExW") == window) created = c.line;
    ASSERT_NE(created, none) << "the main window's creation is not in the trace";

    std::vector<traced> filtered = calls(lines, "ChangeWindowMessageFilterEx");
    ASSERT_EQ(filtered.size(), 1u);
    const traced& f = filtered[0];
    ASSERT_EQ(f.args.size(), 4u) << lines[f.line];
    EXPECT_GT(f.line, created) << lines[f.line];
    EXPECT_EQ(word_of(f.args[0]), window) << lines[f.line];
    EXPECT_EQ(word_of(f.args[1]), made) << lines[f.line];
    EXPECT_EQ(word_of(f.args[2]), 1u) << "MSGFLT_ALLOW: " << lines[f.line];
    EXPECT_EQ(word_of(f.args[3]), 0u) << lines[f.line];

    std::size_t reached = none;
    for (const traced& c : calls(lines, "DefWindowProcW"))
        if (c.args.size() == 4 && word_of(c.args[0]) == window && word_of(c.args[1]) == made &&
            word_of(c.args[3]) == static_cast<std::uint64_t>(marker))
            reached = c.line;
    ASSERT_NE(reached, none) << "the message did not reach the window";
    EXPECT_GT(reached, f.line);
}
