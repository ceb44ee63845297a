// What another program of the same user does on the Linux side of Wine: make or remove a link
// there. Wine shows such a link through the Windows calls but cannot make or remove one itself,
// so the tests of the temporary folder's removal make their links this way.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

// Starts a Linux program from /bin with its arguments, and waits up to 10 s until done says it
// has had its effect (Wine gives no handle to wait on). False when it could not be started or
// had no effect in time. The handles Wine hands back for a Linux program are not closed: the
// process handle is null and the thread handle whatever value was there before (measured:
// 0x21f7e0 in a small program; in an end-to-end test once the very value of a folder's hold that
// the test had just opened, which the close then let go).
template <class F>
bool linux_run(const std::wstring& program, const std::wstring& arguments, F done) {
    std::wstring command = program + L" " + arguments;
    STARTUPINFOW si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW((L"Z:\\bin\\" + program).c_str(), command.data(), nullptr, nullptr, FALSE,
                        0, nullptr, nullptr, &si, &pi))
        return false;
    for (int i = 0; i < 200 && !done(); ++i) Sleep(50);
    return done();
}

// The Linux spelling of a Windows path, quoted for the Linux program's command line. The parent
// folder is translated and the last name appended as it is, so the path need not exist yet (a
// link about to be made); "" when Wine cannot translate it.
inline std::wstring unix_path(const std::wstring& path) {
    using unix_name = char*(CDECL*)(const wchar_t*);
    auto name = reinterpret_cast<unix_name>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    std::size_t cut = path.rfind(L'\\');
    char* parent = name && cut != std::wstring::npos ? name(path.substr(0, cut).c_str()) : nullptr;
    if (!parent) return L"";
    int n = MultiByteToWideChar(CP_UTF8, 0, parent, -1, nullptr, 0);
    std::wstring folder(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, parent, -1, folder.data(), n);
    HeapFree(GetProcessHeap(), 0, parent);
    return L"\"" + folder + L"/" + path.substr(cut + 1) + L"\"";
}
