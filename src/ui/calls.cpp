// Run-time calls into the system libraries, and the few operations built on them: texts for the
// system, environment variables, a thread's COM apartment, message boxes, control texts and
// controls.
#include "ui/calls.h"

#include <objbase.h>

#include <map>

#include "ui/unicode.h"
#include "ui/window.h"

const char* const title = "Tavrelon \u2013 TeamSpeak 3";

std::vector<std::unique_ptr<wchar_t[]>> keep;
std::mutex guard;

namespace {

// The loaded libraries and the functions found, under their guard; the lock is held only while
// the tables are read or written, never while a library loads. Made on first use and never
// destroyed: a thread that is still in a system call when main returns (the taskbar's thread,
// when Explorer stopped answering) may wake while the process's static objects are destroyed,
// and must still find the tables whole.
struct tables {
    std::mutex guard;
    std::map<std::string, HMODULE> libraries;
    std::map<std::string, word> functions;
};

tables& known() {
    static tables* one = new tables;
    return *one;
}

}  // namespace

word address(const char* library, const char* function) {
    std::string entry = std::string(library) + '!' + function;
    tables& t = known();
    HMODULE module = nullptr;
    {
        std::lock_guard<std::mutex> lock(t.guard);
        if (auto found = t.functions.find(entry); found != t.functions.end()) return found->second;
        if (auto found = t.libraries.find(library); found != t.libraries.end()) module = found->second;
    }
    if (!module) {
        std::wstring name = utf16(library);
        // Only the system directory: a DLL of the same name in the assistant's own folder, the
        // working folder or PATH is never considered. Loaded outside the table's lock: a library
        // whose initialisation takes long (ole32 and shell32 on the taskbar's thread) keeps no
        // other thread from the functions already found. Two threads that load the same library
        // at once get the same module: the system keeps a per-process reference count on each
        // loaded module and a load of one already there only raises it ("LoadLibraryExW function
        // (libloaderapi.h)"); nothing is ever freed, so the extra count is harmless.
        module = LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return 0;
        std::lock_guard<std::mutex> lock(t.guard);
        t.libraries.emplace(library, module);
    }
    word f = reinterpret_cast<word>(GetProcAddress(module, function));
    if (f) {
        std::lock_guard<std::mutex> lock(t.guard);
        t.functions.emplace(std::move(entry), f);
    }
    return f;
}

word need(const char* library, const char* function) {
    word f = address(library, function);
    if (!f) ExitProcess(1);
    return f;
}

const wchar_t* p(const std::string& value) {
    std::unique_ptr<wchar_t[]> buffer;
    if (value.find('\0') == std::string::npos) {
        std::wstring units = utf16(value);
        buffer = std::make_unique<wchar_t[]>(units.size() + 1);
        std::copy(units.begin(), units.end(), buffer.get());
        buffer[units.size()] = 0;
    }
    const wchar_t* result = buffer.get();
    std::lock_guard<std::mutex> lock(guard);
    keep.push_back(std::move(buffer));
    return result;
}

std::string variable(const wchar_t* name) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) return n == 0 ? "" : utf8(buffer.data());
        buffer.resize(n);  // too small: n is the size needed, the NUL included
    }
}

apartment::apartment() {
    word result = call("ole32.dll", "CoInitializeEx", nullptr,
                       COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_OK or S_FALSE (already an apartment of this kind) must each be balanced by one
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be.
    joined = succeeded(result);
}

apartment::~apartment() {
    if (joined) call("ole32.dll", "CoUninitialize");
}

void text(HWND control, const std::string& value) {
    call("user32.dll", "SetWindowTextW", control, p(value));
}

int box(const std::string& message, unsigned kind) {
    return static_cast<int>(call("user32.dll", "MessageBoxW", window, p(message), p(title), kind));
}

std::string get(HWND control) {
    // Room for get_limit units and the NUL that GetWindowTextW always writes.
    wchar_t buffer[get_limit + 1] = {};
    int n = static_cast<int>(call("user32.dll", "GetWindowTextW", control, buffer, get_limit + 1));
    if (n < 0) n = 0;
    if (n > get_limit) n = get_limit;
    return trim(utf8(std::wstring_view(buffer, n)));
}

HWND child(const char* cls, const std::string& caption, DWORD style, int x, int y, int width,
           int height, int id) {
    HWND control = reinterpret_cast<HWND>(
        call("user32.dll", "CreateWindowExW", 0, p(cls), p(caption), style | WS_CHILD | WS_VISIBLE,
             x, y, width, height, window, static_cast<word>(id), nullptr, nullptr));
    word font = call("gdi32.dll", "GetStockObject", DEFAULT_GUI_FONT);
    call("user32.dll", "SendMessageW", control, WM_SETFONT, font, 1);
    return control;
}
