// The member's whole run through the real window, driven the way the end-to-end tests drive it,
// each measurement followed by its floor in the same run:
//   flow.exe typical RUNS   (at most RUNS rounds: see BENCH_STOP below)
//     From the click on "Ja" under the Funkname question until the client's process exists,
//     once with the client registered through the link handler and once found only in the
//     per-user folder (local application data, TeamSpeak 3 Client), a freshly started assistant each time.
//     In the same round, the same run by the plain program (bench/plain_run.cpp: the same window
//     and question, reg.exe and the start on the window's own thread), timed the same way, which
//     must start the client with the same command line in the same folder; and once more with
//     PLAIN_STEPS set, the plain program taking the steps the assistant must take on the way.
//     Floor: one `reg.exe query` of the handler key plus one plain start of the same stand-in
//     client with the command line and folder the assistant gave it, the registry as in the run.
//     One unmeasured round first. Each measured round prints, as it is taken, one line per case
//     with the three runs' times ("round R CASE run_ms A plain_ms P steps_ms S"), from which
//     bench/run.sh takes the paired ratios; at the end one line per case with the medians of the
//     run, its parts around the assistant's own reg.exe, the floor, and the plain program's run
//     with its parts. Each round's parts go to stderr. A case that fails is taken once more in
//     the same round ("retried round R CASE step PART: why"); a second failure ends the bench's
//     whole run with "failed round R CASE step PART: why" and exit status 1, PART being
//     assistant, plain, plain-steps or floor.
//   flow.exe after INSTALLER [ASSISTANT]
//     One round: the bench variant of the assistant (it expects INSTALLER's SHA-256; ASSISTANT
//     names another build of it, such as the one without the taskbar progress)
//     downloads INSTALLER through the stand-in download tool and starts it; the time from the
//     download tool's end until the installer's process exists, then one plain start of the same
//     file. Prints both; bench/run.sh times sha256sum of the file between rounds.
// Start and end points are the system's own records: the time at the click (taken just before
// the click is posted) and the creation and exit times of the processes, so no polling delay
// counts. The stand-in client and installer stay until the event named by TAVRELON_CLIENT_HOLD
// (BENCH_HOLD for the installer) is set, so that they can be found while they run.
#include "drive.h"
#include "reg_query.h"
#include "timing.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

const wchar_t* const hold_name = L"TavrelonBenchHold";
HANDLE hold;

std::uint64_t ticks(FILETIME t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

// The system time in 100 ns units, the clock of the process records.
std::uint64_t now() {
    FILETIME t;
    GetSystemTimePreciseAsFileTime(&t);
    return ticks(t);
}

// A process caught in its first moments can answer a creation time that is not set yet (seen
// under Wine: a value far in the future), so a time after now is asked again a little later.
std::uint64_t created(HANDLE process) {
    FILETIME c, e, k, u;
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!GetProcessTimes(process, &c, &e, &k, &u)) return 0;
        if (ticks(c) != 0 && ticks(c) <= now()) return ticks(c);
        Sleep(10);
    }
    return 0;
}

std::uint64_t exited(HANDLE process) {
    FILETIME c, e, k, u;
    return GetProcessTimes(process, &c, &e, &k, &u) ? ticks(e) : 0;
}

double ms(std::uint64_t from, std::uint64_t to) { return to > from ? (to - from) / 1e4 : -1; }

// Waits up to ms milliseconds for a process of that file name started by the parent; a handle
// to it (its times stay readable after it ended) or nullptr. With also, a process of that other
// name that the parent starts meanwhile is opened into *seen on the way (stays nullptr when it
// came and went between two looks).
HANDLE wait_child(DWORD parent, const wchar_t* name, DWORD ms, const wchar_t* also = nullptr,
                  HANDLE* seen = nullptr) {
    for (ULONGLONG until = GetTickCount64() + ms; GetTickCount64() <= until;) {
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry = {};
        entry.dwSize = sizeof entry;
        DWORD found = 0;
        for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
            if (entry.th32ParentProcessID != parent) continue;
            if (_wcsicmp(entry.szExeFile, name) == 0) found = entry.th32ProcessID;
            else if (also && !*seen && _wcsicmp(entry.szExeFile, also) == 0)
                *seen = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        }
        CloseHandle(snapshot);
        if (found) return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, found);
        // Often enough to see reg.exe, which runs for a tenth of a second or more here; no more
        // often, so that the looking takes little from the assistant on a busy machine.
        Sleep(10);
    }
    return nullptr;
}

// Lets a held stand-in end and waits for it.
void release(HANDLE process) {
    SetEvent(hold);
    WaitForSingleObject(process, 30000);
    CloseHandle(process);
    ResetEvent(hold);
}

// One plain start of a program with that command line and folder; the time from the call until
// the process exists. The program is held, then let go.
double plain_start(const std::wstring& program, std::wstring command, const std::wstring& folder) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    std::uint64_t begin = now();
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return -1;
    double elapsed = ms(begin, created(pi.hProcess));
    CloseHandle(pi.hThread);
    release(pi.hProcess);
    return elapsed;
}

// The floor's reg.exe runs without a console: attached to this driver's console it took about
// twice as long under Wine as the reg.exe of the assistant, which has no console to give it, and a
// floor is the cheapest way.
double reg_floor() { return reg_query(DETACHED_PROCESS); }

// Why the last step failed, for the line that reports the round.
std::string last_failure;

bool fail(const char* what, const std::wstring& detail = L"") {
    std::fprintf(stderr, "%s %ls\n", what, detail.c_str());
    last_failure = detail.empty() ? what : std::string(what) + " " + utf8(detail);
    return false;
}

// Opens the assistant, fills the fields and clicks the main button; the Funkname question.
message_box funkname_question(session& s, const environment& env, const std::wstring& exe) {
    if (!open(s, env, exe)) return fail("the assistant's window did not appear"), message_box{};
    fill(s, L"Alex", L"DL1ABC", L"Berlin");
    click(s, setup_id);
    message_box box = wait_box(s);
    if (!box || !box.yes || box.text.rfind(L"Dein Funkname lautet:", 0) != 0)
        return fail("no Funkname question:", box.text), message_box{};
    return box;
}

// Answers the box that ends the setup with OK and closes the assistant once it is idle again.
void finish(session& s, HWND after) {
    if (message_box last = wait_box(s, 30000, after); last) answer(last, IDOK);
    for (int i = 0; i < 400 && !IsWindowEnabled(item(s, setup_id)); ++i) Sleep(50);
    shut(s);
}

// The parts of one guided setup, in ms: from the click on "Ja" until the client's process
// exists, and within it until the assistant's reg.exe exists, reg.exe's own life, and from its
// end until the client exists (these three -1 when reg.exe came and went unseen).
struct parts {
    double whole = -1, to_reg = -1, reg = -1, after_reg = -1;
};

// One guided setup up to the started client, its parts; the client's command line and folder
// from its record.
bool one_run(const std::wstring& exe, const environment& env, const std::wstring& record,
             parts* elapsed, std::wstring* command, std::wstring* folder) {
    session s;
    message_box box = funkname_question(s, env, exe);
    if (!box) return false;
    HWND yes = GetDlgItem(box.handle, IDYES);
    std::uint64_t begin = now();
    PostMessageW(yes, BM_CLICK, 0, 0);
    HANDLE reg = nullptr;
    HANDLE client = wait_child(s.process.dwProcessId, L"ts3client_win64.exe", 30000, L"reg.exe", &reg);
    if (!client) return fail("no client was started");
    elapsed->whole = ms(begin, created(client));
    if (reg) {
        WaitForSingleObject(reg, 30000);
        elapsed->to_reg = ms(begin, created(reg));
        elapsed->reg = ms(created(reg), exited(reg));
        elapsed->after_reg = ms(exited(reg), created(client));
        CloseHandle(reg);
    }
    release(client);
    finish(s, box.handle);
    std::vector<std::string> lines = lines_of(record);
    DeleteFileW(record.c_str());
    if (lines.size() != 2 || lines[0].find("ts3server://") == std::string::npos)
        return fail("the client's record is not one start with a link");
    *command = u8(lines[0].c_str());
    *folder = u8(lines[1].c_str());
    return true;
}

int typical(int runs) {
    folder_fixture fx(L"bench-run");
    for (const wchar_t* name : {L"tmp", L"pf", L"roaming"}) CreateDirectoryW(fx.path(name).c_str(), nullptr);
    // The registered client lives where no folder of the search points; the other one where a
    // per-user installation puts it.
    std::wstring registered = fx.put(L"Games\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    fx.put(L"local\\TeamSpeak 3 Client\\ts3client_win64.exe", stand_in(L"client3.exe"));
    std::wstring record = fx.path(L"record.txt");
    environment env = searched({fx.path(L"pf"), fx.path(L"pf"), fx.path(L"pf"), fx.path(L"local"),
                                fx.path(L"roaming")},
                               {{L"TMP", fx.path(L"tmp")},
                                {L"TEMP", fx.path(L"tmp")},
                                {L"TAVRELON_CLIENT_RECORD", record}});
    struct result {
        const char* name;
        std::vector<double> run, reg, start, to_reg, own_reg, after_reg;
        std::vector<double> plain, plain_to_reg, plain_reg, plain_after_reg, steps;
    } cases[2] = {{"handler"}, {"folders"}};
    std::wstring plain_program = build_path(L"bench\\plain_run.exe");
    environment with_steps = env;
    with_steps.push_back({L"PLAIN_STEPS", L"1"});
    // One case of one round: the assistant's run, the plain program's, the plain program's with
    // the steps and, after the first round, the floor. On failure *step names the part.
    auto one_round = [&](int round, int k, const char** step) {
        DeleteFileW(record.c_str());  // what a failed try may have left
        if (k == 0) set_handler(L"\"" + registered + L"\" \"%1\"");
        else remove_handler();
        parts run, plain;
        std::wstring command, folder, plain_command, plain_folder;
        *step = "assistant";
        if (!one_run(product(), env, record, &run, &command, &folder)) return false;
        std::fprintf(stderr, "round %d %s: run %.1f ms (to reg.exe %.1f, reg.exe %.1f, after it %.1f)\n",
                     round, cases[k].name, run.whole, run.to_reg, run.reg, run.after_reg);
        // The same run by the plain program, which must start the same client the same way.
        *step = "plain";
        if (!one_run(plain_program, env, record, &plain, &plain_command, &plain_folder)) return false;
        std::fprintf(stderr, "round %d %s: plain %.1f ms (to reg.exe %.1f, reg.exe %.1f, after it %.1f)\n",
                     round, cases[k].name, plain.whole, plain.to_reg, plain.reg, plain.after_reg);
        if (plain_command != command || plain_folder != folder)
            return fail("the plain program started the client otherwise:", plain_command + L" in " + plain_folder);
        // And once more with the steps the assistant must take on the way.
        parts stepped;
        *step = "plain-steps";
        if (!one_run(plain_program, with_steps, record, &stepped, &plain_command, &plain_folder)) return false;
        std::fprintf(stderr, "round %d %s: plain with the steps %.1f ms (to reg.exe %.1f, reg.exe %.1f, after it %.1f)\n",
                     round, cases[k].name, stepped.whole, stepped.to_reg, stepped.reg, stepped.after_reg);
        if (plain_command != command || plain_folder != folder)
            return fail("the plain program with the steps started the client otherwise:", plain_command + L" in " + plain_folder);
        if (round == 0) return true;  // the first round warms the caches
        // The floor, with the registry as the run found it. The client is started as the
        // assistant started it, with the driver's environment (it holds the same hold name).
        *step = "floor";
        std::wstring program = command.substr(1, command.find(L'"', 1) - 1);
        double reg = reg_floor();
        double start = plain_start(program, command, folder);
        if (run.whole < 0 || plain.whole < 0 || stepped.whole < 0 || reg < 0 || start < 0) return fail("a time could not be read");
        // The round's pair for the paired ratios of bench/run.sh, on stdout as it is measured.
        std::printf("round %d %s run_ms %.1f plain_ms %.1f steps_ms %.1f\n", round, cases[k].name,
                    run.whole, plain.whole, stepped.whole);
        std::fflush(stdout);
        cases[k].run.push_back(run.whole);
        cases[k].plain.push_back(plain.whole);
        cases[k].steps.push_back(stepped.whole);
        if (plain.to_reg >= 0 && plain.reg >= 0 && plain.after_reg >= 0) {
            cases[k].plain_to_reg.push_back(plain.to_reg);
            cases[k].plain_reg.push_back(plain.reg);
            cases[k].plain_after_reg.push_back(plain.after_reg);
        }
        if (run.to_reg >= 0 && run.reg >= 0 && run.after_reg >= 0) {
            cases[k].to_reg.push_back(run.to_reg);
            cases[k].own_reg.push_back(run.reg);
            cases[k].after_reg.push_back(run.after_reg);
        }
        cases[k].reg.push_back(reg);
        cases[k].start.push_back(start);
        return true;
    };
    // A case that fails is tried once more in the same round, and says so; a second failure ends
    // the measurement with the round, the case and the part that failed.
    // bench/flows.sh asks for an end before RUNS rounds, once the intervals are narrow enough or
    // its time is spent, by creating the file named in BENCH_STOP; looked at after each round.
    wchar_t stop[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"BENCH_STOP", stop, MAX_PATH);
    for (int round = 0; round <= runs; ++round) {
        if (round > 1 && stop[0] && GetFileAttributesW(stop) != INVALID_FILE_ATTRIBUTES) break;
        for (int k = 0; k < 2; ++k) {
            const char* step = "";
            if (one_round(round, k, &step)) continue;
            std::printf("retried round %d %s step %s: %s\n", round, cases[k].name, step, last_failure.c_str());
            std::fflush(stdout);
            if (one_round(round, k, &step)) continue;
            std::printf("failed round %d %s step %s: %s\n", round, cases[k].name, step, last_failure.c_str());
            remove_handler();
            return 1;
        }
    }
    remove_handler();
    for (const result& r : cases) {
        std::vector<double> floor;
        for (std::size_t i = 0; i < r.reg.size(); ++i) floor.push_back(r.reg[i] + r.start[i]);
        std::printf("%s run_ms %.1f floor_ms %.1f reg_ms %.1f start_ms %.1f runs %zu", r.name,
                    median(r.run), median(floor), median(r.reg), median(r.start), r.run.size());
        // The parts around the assistant's own reg.exe, from the runs in which it was seen.
        if (r.to_reg.empty()) std::printf(" to_reg_ms - own_reg_ms - after_reg_ms - seen 0");
        else
            std::printf(" to_reg_ms %.1f own_reg_ms %.1f after_reg_ms %.1f seen %zu", median(r.to_reg),
                        median(r.own_reg), median(r.after_reg), r.to_reg.size());
        // The plain program's run in the same rounds, and its parts the same way.
        std::printf(" plain_ms %.1f steps_ms %.1f", median(r.plain), median(r.steps));
        if (r.plain_to_reg.empty()) std::printf(" plain_to_reg_ms - plain_reg_ms - plain_after_reg_ms - plain_seen 0\n");
        else
            std::printf(" plain_to_reg_ms %.1f plain_reg_ms %.1f plain_after_reg_ms %.1f plain_seen %zu\n",
                        median(r.plain_to_reg), median(r.plain_reg), median(r.plain_after_reg),
                        r.plain_to_reg.size());
    }
    return 0;
}

int after(const std::wstring& installer, const std::wstring& assistant) {
    folder_fixture fx(L"bench-after");
    for (const wchar_t* name : {L"tmp", L"pf", L"local", L"roaming"}) CreateDirectoryW(fx.path(name).c_str(), nullptr);
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::wstring curl = std::wstring(system) + L"\\curl.exe";
    if (!CopyFileW(build_path(L"fixtures\\curl.exe").c_str(), curl.c_str(), FALSE))
        return fail("cannot place the stand-in download tool"), 1;
    struct gone {
        std::wstring path;
        ~gone() { DeleteFileW(path.c_str()); }
    } tool_file{curl};
    remove_handler();
    // Nothing is installed, so the download is offered; the download tool waits a moment before
    // it writes, so that it can be found while it runs.
    environment env = searched({fx.path(L"pf"), fx.path(L"pf"), fx.path(L"pf"), fx.path(L"local"),
                                fx.path(L"roaming")},
                               {{L"TMP", fx.path(L"tmp")},
                                {L"TEMP", fx.path(L"tmp")},
                                {L"TAVRELON_CURL_SOURCE", installer},
                                {L"TAVRELON_CURL_SLEEP", L"500"}});
    session s;
    message_box box = funkname_question(s, env, assistant);
    if (!box || !answer(box, IDYES)) return fail("the Funkname question could not be answered"), 1;
    message_box offer = wait_box(s, 30000, box.handle);
    if (!offer || !offer.yes || !answer(offer, IDYES)) return fail("no download offer:", offer.text), 1;
    HANDLE tool = wait_child(s.process.dwProcessId, L"curl.exe", 30000);
    if (!tool) return fail("the download tool did not start"), 1;
    HANDLE started = wait_child(s.process.dwProcessId, installer_file().c_str(), 120000);
    if (!started) {
        message_box now = current_box(s, offer.handle);
        CloseHandle(tool);
        return fail("the installer did not start; box:", now.text), 1;
    }
    double elapsed = ms(exited(tool), created(started));
    CloseHandle(tool);
    release(started);
    // The stand-in installer installs nothing: the assistant says so, and is closed.
    finish(s, offer.handle);

    double start = plain_start(installer, L"\"" + installer + L"\"", L"");
    if (elapsed < 0 || start < 0) return fail("a time could not be read"), 1;
    std::printf("after_ms %.1f start_ms %.1f\n", elapsed, start);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    hold = CreateEventW(nullptr, TRUE, FALSE, hold_name);
    // Every stand-in this driver or the assistant starts inherits the name of the event it waits on.
    SetEnvironmentVariableW(L"TAVRELON_CLIENT_HOLD", hold_name);
    SetEnvironmentVariableW(L"BENCH_HOLD", hold_name);
    if (argc == 3 && std::wcscmp(argv[1], L"typical") == 0) return typical(std::max(1, _wtoi(argv[2])));
    if ((argc == 3 || argc == 4) && std::wcscmp(argv[1], L"after") == 0)
        return after(argv[2], argc == 4 ? argv[3] : build_path(L"bench\\tavrelon-ts3-bench.exe"));
    std::fprintf(stderr, "usage: flow.exe typical RUNS | flow.exe after INSTALLER [ASSISTANT]\n");
    return 2;
}
