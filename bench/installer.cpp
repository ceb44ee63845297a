// The bench's stand-in for the client's installer: a window-less program that stays until the
// event named by BENCH_HOLD is set (at most two minutes), so that the bench can find its process
// while it runs, and then ends with code 0 having installed nothing. bench/CMakeLists.txt pads it
// to the real installer's size; the bench variant of the assistant expects the padded file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    wchar_t name[256];
    DWORD n = GetEnvironmentVariableW(L"BENCH_HOLD", name, 256);
    if (n > 0 && n < 256) {
        if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name)) {
            WaitForSingleObject(event, 120000);
            CloseHandle(event);
        }
    }
    return 0;
}
