// How fast the main window answers a message while a guided setup waits on a slow download,
// against the same window idle. The test variant of the assistant is started with the stand-in
// download tool of the tests as System32\curl.exe of the bench's own Wine prefix, told to sleep,
// and no client anywhere; the bench then times SendMessageTimeoutW(WM_NULL) round trips, first on the idle
// window, then while the download runs (button greyed, the download tool's process alive).
// Usage: answer.exe SAMPLES [ASSISTANT]   (its fixture folder is build\work\bench-answer)
// ASSISTANT names another build to drive (bench/progress.sh: with and without the taskbar
// progress); the download then grows a piece a second, and with BENCH_QUIET_MARK set it first
// keeps quiet for ten seconds of the download between two marks in that file, and prints
// "quiet over_ms N", so that the assistant's processor time over the spell can be read: what the
// progress's polling costs beside the download.
#include "drive.h"
#include "timing.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// Round trips of WM_NULL, one every 5 ms; a sample that timed out counts as 5000 ms.
std::vector<double> samples(const session& s, int count) {
    std::vector<double> out;
    for (int k = 0; k < count; ++k) {
        DWORD_PTR ignored = 0;
        double begin = now_ms();
        LRESULT ok = SendMessageTimeoutW(s.window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
        out.push_back(ok ? now_ms() - begin : 5000.0);
        Sleep(5);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void report(const char* what, const std::vector<double>& t) {
    std::printf("%s median_ms %.3f p95_ms %.3f max_ms %.3f samples %zu\n", what, median(t),
                t[t.size() * 95 / 100], t.back(), t.size());
}

// The download tool's process started by the assistant, or 0.
DWORD download_tool(const session& s) {
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == s.process.dwProcessId && _wcsicmp(entry.szExeFile, L"curl.exe") == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int count = argc > 1 ? std::max(10, _wtoi(argv[1])) : 200;
    // The stand-in download tool in the system folder; the link handler is removed and every
    // folder variable names an empty folder, so nothing is found and the download is offered.
    folder_fixture fx(L"bench-answer");
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring curl = std::wstring(system) + L"\\curl.exe";
    if (!CopyFileW(build_path(L"fixtures\\curl.exe").c_str(), curl.c_str(), FALSE)) {
        std::fprintf(stderr, "cannot place the stand-in download tool\n");
        return 1;
    }
    struct gone {
        std::wstring path;
        ~gone() { DeleteFileW(path.c_str()); }
    } tool_file{curl};
    remove_handler();
    for (const wchar_t* name : {L"tmp", L"pf", L"local", L"roaming"}) CreateDirectoryW(fx.path(name).c_str(), nullptr);
    environment env = searched({fx.path(L"pf"), fx.path(L"pf"), fx.path(L"pf"), fx.path(L"local"),
                                fx.path(L"roaming")},
                               {{L"TMP", fx.path(L"tmp")},
                                {L"TEMP", fx.path(L"tmp")},
                                {L"TAVRELON_CURL_SLEEP", L"600000"}});
    const std::wstring assistant = argc > 2 ? argv[2] : build_path(L"tavrelon-ts3-test.exe");
    // For another build, the download grows all the while (a piece a second, for ten minutes), so
    // that a progress has something to show.
    if (argc > 2) {
        env.pop_back();  // no sleep before the first piece
        env.insert(env.end(), {{L"TAVRELON_CURL_SOURCE", build_path(L"fixtures\\installer.exe")},
                               {L"TAVRELON_CURL_PIECES", L"600"},
                               {L"TAVRELON_CURL_PACE", L"1000"}});
    }
    session s;
    if (!open(s, env, assistant)) {
        std::fprintf(stderr, "the assistant's window did not appear\n");
        return 1;
    }
    samples(s, 20);  // warm-up
    std::vector<double> idle = samples(s, count);

    fill(s, L"Alex", L"", L"Berlin");
    click(s, setup_id);
    message_box confirm = wait_box(s);
    if (!confirm || !answer(confirm, IDYES)) {
        std::fprintf(stderr, "no nickname question\n");
        return 1;
    }
    message_box offer = wait_box(s);
    if (!offer || !offer.yes || !answer(offer, IDYES)) {
        std::fprintf(stderr, "no download offer: %ls\n", offer.text.c_str());
        return 1;
    }
    DWORD tool = 0;
    for (int i = 0; i < 600 && !tool; ++i) {
        tool = download_tool(s);
        if (!tool) Sleep(50);
    }
    if (!tool || IsWindowEnabled(item(s, setup_id))) {
        message_box now = current_box(s);
        std::fprintf(stderr, "the download tool did not start, or the button is not greyed (box: %ls)\n",
                     now.text.c_str());
        return 1;
    }
    Sleep(200);
    // A quiet spell of the download, nobody asking the window anything, marked in the file named
    // by BENCH_QUIET_MARK ("begin", then "end"): bench/progress.sh reads the assistant's processor
    // time from the Linux side at both marks (Wine answers GetProcessTimes for another process
    // with zeros).
    const DWORD quiet = 10000;
    std::wstring mark(32768, L'\0');
    mark.resize(GetEnvironmentVariableW(L"BENCH_QUIET_MARK", mark.data(), 32768));
    auto note = [&](const char* what) {
        HANDLE h = CreateFileW(mark.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        WriteFile(h, what, static_cast<DWORD>(strlen(what)), &written, nullptr);
        CloseHandle(h);
    };
    if (argc > 2 && !mark.empty()) {
        note("begin\n");
        Sleep(quiet);
        note("end\n");
    }
    std::vector<double> waiting = samples(s, count);
    bool still = download_tool(s) == tool && !IsWindowEnabled(item(s, setup_id));

    // End the download tool: the assistant reports the failed download, and is closed.
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, tool);
    if (process) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    if (message_box failed = wait_box(s); failed) answer(failed, IDOK);
    shut(s);
    if (!still) {
        std::fprintf(stderr, "the download ended while the samples were taken\n");
        return 1;
    }
    report("idle", idle);
    report("downloading", waiting);
    if (argc > 2 && !mark.empty()) std::printf("quiet over_ms %lu\n", static_cast<unsigned long>(quiet));
    return 0;
}
