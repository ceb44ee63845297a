// Child processes with an explicit handle list: a child inherits only its own standard handles,
// so a client started meanwhile can never hold another child's pipe open and stall its reader.
// The programs the assistant waits on run in its job and end with it; the client does not.
#include "client/process.h"

#include "client/command.h"
#include "client/paths.h"
#include "ui/unicode.h"

namespace {

// The job and, when the system gave none, its reason.
struct binding {
    HANDLE job;
    DWORD refusal;
};

// The system ends every process in the job when the job's last handle closes. This handle is the
// only one and is never inherited, so that happens when the assistant ends, however it ends
// (closed, ended from the Task Manager, logged off). Created on first use; a static is initialised
// once even when two threads get here together. No job when the system refuses the job or its
// limit: then no program that is to run in it starts.
const binding& bound() {
    static const binding made = [] {
        HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (!handle) return binding{nullptr, GetLastError()};
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            DWORD refusal = GetLastError();
            CloseHandle(handle);
            return binding{nullptr, refusal};
        }
        return binding{handle, 0};
    }();
    return made;
}

}  // namespace

HANDLE bond() { return bound().job; }

namespace {

// The null device as an inheritable handle, for a child's unused standard handles.
HANDLE null_device() {
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &sa, OPEN_EXISTING, 0, nullptr);
}

// Creates the process in the working folder given (null: the assistant's own) with exactly the
// three given standard handles inherited; with a job, the process is in it before its first
// instruction runs, or ended unrun when the system refuses to put it there.
DWORD create(const std::string& program, const std::vector<std::string>& arguments,
             const wchar_t* working_folder, bool hidden, HANDLE in, HANDLE out, HANDLE err,
             HANDLE job, PROCESS_INFORMATION* info) {
    HANDLE list[3] = {in, out, err};
    DWORD count = 1;
    if (out != in) list[count++] = out;
    if (err != in && err != out) list[count++] = err;

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    auto* attribute_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(attribute_list, 1, 0, &size)) return GetLastError();
    if (!UpdateProcThreadAttribute(attribute_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
        DWORD error = GetLastError();
        DeleteProcThreadAttributeList(attribute_list);
        return error;
    }

    STARTUPINFOEXW si = {};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | (hidden ? STARTF_USESHOWWINDOW : 0);
    si.StartupInfo.wShowWindow = hidden ? SW_HIDE : 0;
    si.StartupInfo.hStdInput = in;
    si.StartupInfo.hStdOutput = out;
    si.StartupInfo.hStdError = err;
    si.lpAttributeList = attribute_list;

    std::wstring path = utf16(program);
    std::wstring command = utf16(line(program, arguments));
    // With a job: created suspended, assigned, then resumed, so the process never runs outside
    // the job.
    DWORD flags = EXTENDED_STARTUPINFO_PRESENT | (job ? CREATE_SUSPENDED : 0);
    BOOL created = CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                             working_folder, &si.StartupInfo, info);
    DWORD error = created ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attribute_list);
    if (created && job) {
        // The system refuses the assignment where the assistant itself runs in a job that this
        // job cannot nest in: one with UI limits, or any job before Windows 8
        // ("AssignProcessToJobObject function (jobapi2.h)", "Nested Jobs"); under Wine also one
        // that the assistant was put in only after this job had taken a program (measured). The
        // process, which has not run a single instruction of its own yet, is then ended and the
        // start fails with the system's reason, as a refused assignment fails the whole start in
        // "Destroying all child processes (and grandchildren) when the parent exits" (The Old
        // New Thing): run outside the job, the download tool would go on after an ended assistant.
        if (!AssignProcessToJobObject(job, info->hProcess) ||
            ResumeThread(info->hThread) == static_cast<DWORD>(-1)) {
            error = GetLastError();
            TerminateProcess(info->hProcess, 1);
            CloseHandle(info->hThread);
            CloseHandle(info->hProcess);
        }
    }
    return error;
}

}  // namespace

std::string explain(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                  FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0) return "Error " + std::to_string(code) + ".";  // no text for this code
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
    std::string result = utf8(std::wstring_view(buffer, n));
    LocalFree(buffer);
    return result;
}

std::string failure(const char* operation, const std::string& path, DWORD code) {
    return std::string(operation) + " " + path + ": " + explain(code);
}

std::string system_folder() {
    std::string root = variable(L"SystemRoot");
    return root.empty() ? "" : join(root, "System32");
}

std::string execute(const std::string& program, const std::vector<std::string>& arguments,
                    bool hidden, bool both, std::string* output, DWORD* code) {
    HANDLE nul = null_device();
    if (nul == INVALID_HANDLE_VALUE) return failure("fork/exec", program, GetLastError());

    // The child's end of the pipe is inheritable, ours is not.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
        DWORD error = GetLastError();
        CloseHandle(nul);
        return failure("fork/exec", program, error);
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    const binding& tie = bound();
    PROCESS_INFORMATION info = {};
    DWORD error = tie.job ? create(program, arguments, nullptr, hidden, nul, write_end,
                                   both ? write_end : nul, tie.job, &info)
                          : tie.refusal;
    // Our copy of the write end must be gone, or the read below never sees the end.
    CloseHandle(write_end);
    CloseHandle(nul);
    if (error) {
        CloseHandle(read_end);
        return failure("fork/exec", program, error);
    }
    CloseHandle(info.hThread);

    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &got, nullptr) && got > 0)
        if (output) output->append(chunk, got);
    CloseHandle(read_end);

    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hProcess);
    if (code) *code = exit_code;
    return "";
}

std::string spawn(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_folder, HANDLE* process) {
    std::wstring where = utf16(working_folder);
    DWORD attributes = GetFileAttributesW(where.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failure("chdir", working_folder, GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failure("chdir", working_folder, ERROR_DIRECTORY);

    HANDLE nul = null_device();
    if (nul == INVALID_HANDLE_VALUE) return failure("fork/exec", program, GetLastError());
    PROCESS_INFORMATION info = {};
    // The client is the member's and goes on after the assistant has ended: it stays out of the job.
    // Measured under Wine: while another program holds the client's file open without sharing,
    // or open for writing, CreateProcessW answers ERROR_SHARING_VIOLATION, so the start is tried
    // again while a virus scanner may still have the file open.
    DWORD error = patiently([&] {
        return create(program, arguments, where.c_str(), false, nul, nul, nul, nullptr, &info);
    });
    CloseHandle(nul);
    if (error) return failure("fork/exec", program, error);
    CloseHandle(info.hThread);
    *process = info.hProcess;
    return "";
}
