// The steps after the download written the plain way, for comparison with the assistant's own
// (core.exe hash and core.exe shell), each in a fresh process started the same way:
//   plain_steps.exe hash FILE   one BCrypt SHA-256 over FILE in 1 MiB pieces: time, digest, bytes
//   plain_steps.exe shell FILE  COM joined as a single-threaded apartment and one ShellExecuteExW
//                               of FILE with the same mask, verb and show value: the time from
//                               the first call until the started program's process exists
// bcrypt, ole32 and shell32 are linked through the import table, as an ordinary program links
// them; built with the flags of core.exe.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

double now_ms() {
    LARGE_INTEGER frequency, t;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&t);
    return 1000.0 * static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int hash(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %ls\n", path);
        return 1;
    }
    static unsigned char buffer[1 << 20];
    unsigned char value[32];
    std::uint64_t count = 0;
    double begin = now_ms();
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        BCryptHashData(hash, buffer, got, 0);
        count += got;
    }
    NTSTATUS finished = BCryptFinishHash(hash, value, sizeof value, 0);
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    double elapsed = now_ms() - begin;
    CloseHandle(file);
    if (finished < 0) {
        std::fprintf(stderr, "hashing failed\n");
        return 1;
    }
    std::printf("ms %.1f digest ", elapsed);
    for (unsigned char byte : value) std::printf("%02x", byte);
    std::printf(" bytes %llu\n", static_cast<unsigned long long>(count));
    return 0;
}

std::uint64_t ticks(FILETIME t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

int shell(const wchar_t* path) {
    FILETIME begin, created, ended, kernel, user;
    GetSystemTimePreciseAsFileTime(&begin);
    HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    BOOL started = ShellExecuteExW(&info);
    if (SUCCEEDED(joined)) CoUninitialize();
    if (!started || !info.hProcess || !GetProcessTimes(info.hProcess, &created, &ended, &kernel, &user)) {
        std::fprintf(stderr, "the shell did not start %ls\n", path);
        return 1;
    }
    WaitForSingleObject(info.hProcess, 30000);
    CloseHandle(info.hProcess);
    std::printf("ms %.1f\n", (ticks(created) - ticks(begin)) / 1e4);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"hash") == 0) return hash(argv[2]);
    if (argc == 3 && std::wcscmp(argv[1], L"shell") == 0) return shell(argv[2]);
    std::fprintf(stderr, "usage: plain_steps.exe hash FILE | plain_steps.exe shell FILE\n");
    return 2;
}
