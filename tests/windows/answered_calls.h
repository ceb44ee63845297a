// Four system calls that a test can answer in place of the system: CreateFileW, CreateProcessW,
// AssignProcessToJobObject and CreateJobObjectW. The programs that include this are linked with
// the kernel32 import pointers of these functions wrapped (CMake's --wrap of their __imp_ names,
// cmake/windows.cmake), so every call of them in the program, the product's own code included,
// comes here first. Without a hook set, each call goes on to the system unchanged. This is how a
// test shows what Wine cannot make another program do: a security program that answers "access
// denied" while it scans a file, a system that refuses a job.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <utility>

// What a hook gives: 0 lets the real call go on; any other value is the error code that the call
// answers instead, having done nothing.
struct answers {
    // CreateFileW, with the path, the access asked for and the flags.
    std::function<DWORD(const std::wstring& path, DWORD access, DWORD flags)> open;
    // CreateProcessW, with the program's path (empty when the call names none).
    std::function<DWORD(const std::wstring& program)> start;
    // AssignProcessToJobObject.
    std::function<DWORD()> assign;
    // CreateJobObjectW.
    std::function<DWORD()> job;
};

// The hooks in force, and the lock under which they are set and run. Recursive, because a hook
// may itself call one of the four functions (on the same thread); a call of another thread
// waits until the hook has run, so no hook runs after its test has put it away.
inline std::recursive_mutex answers_guard;
inline answers answering_now;

// Sets the hooks for one scope and puts the system's own answers back at its end.
struct answering {
    explicit answering(answers now) {
        std::lock_guard<std::recursive_mutex> lock(answers_guard);
        answering_now = std::move(now);
    }
    ~answering() {
        std::lock_guard<std::recursive_mutex> lock(answers_guard);
        answering_now = answers{};
    }
    answering(const answering&) = delete;
    answering& operator=(const answering&) = delete;
};

namespace answered {

template <class Hook, class... A>
DWORD ask(const Hook& hook, A&&... args) {
    std::lock_guard<std::recursive_mutex> lock(answers_guard);
    return (answering_now.*hook) ? (answering_now.*hook)(std::forward<A>(args)...) : 0;
}

using open_call = decltype(&CreateFileW);
using start_call = decltype(&CreateProcessW);
using assign_call = decltype(&AssignProcessToJobObject);
using job_call = decltype(&CreateJobObjectW);

// The system's own functions, through the import pointers that the wrapping leaves under their
// __real_ names.
extern "C" open_call real_open asm("__real___imp_CreateFileW");
extern "C" start_call real_start asm("__real___imp_CreateProcessW");
extern "C" assign_call real_assign asm("__real___imp_AssignProcessToJobObject");
extern "C" job_call real_job asm("__real___imp_CreateJobObjectW");

inline HANDLE WINAPI open(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD disposition, DWORD flags, HANDLE model) {
    if (DWORD error = ask(&answers::open, std::wstring(path ? path : L""), access, flags)) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return real_open(path, access, share, security, disposition, flags, model);
}

inline BOOL WINAPI start(LPCWSTR program, LPWSTR command, LPSECURITY_ATTRIBUTES process_security,
                         LPSECURITY_ATTRIBUTES thread_security, BOOL inherit, DWORD flags,
                         LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                         LPPROCESS_INFORMATION info) {
    if (DWORD error = ask(&answers::start, std::wstring(program ? program : L""))) {
        SetLastError(error);
        return FALSE;
    }
    return real_start(program, command, process_security, thread_security, inherit, flags,
                      environment, folder, startup, info);
}

inline BOOL WINAPI assign(HANDLE job, HANDLE process) {
    if (DWORD error = ask(&answers::assign)) {
        SetLastError(error);
        return FALSE;
    }
    return real_assign(job, process);
}

inline HANDLE WINAPI job(LPSECURITY_ATTRIBUTES security, LPCWSTR name) {
    if (DWORD error = ask(&answers::job)) {
        SetLastError(error);
        return nullptr;
    }
    return real_job(security, name);
}

// The pointers every call of the program goes through in place of the import pointers.
extern "C" {
open_call wrapped_open asm("__wrap___imp_CreateFileW") = open;
start_call wrapped_start asm("__wrap___imp_CreateProcessW") = start;
assign_call wrapped_assign asm("__wrap___imp_AssignProcessToJobObject") = assign;
job_call wrapped_job asm("__wrap___imp_CreateJobObjectW") = job;
}

}  // namespace answered
