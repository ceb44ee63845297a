// A library that exists only in the bench's folder, beside core.exe and plain_steps.exe: whether
// LoadLibraryW finds it by bare name tells whether the library search in effect still includes
// the executable's folder (bench/shell_state.h). It does nothing.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, void*) { return TRUE; }
