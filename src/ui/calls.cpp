// Run-time calls into the system libraries, and the few text operations built on them.
#include "ui/calls.h"

#include <map>

#include "setup/text.h"

const char* const title = "Tavrelon \u2013 TeamSpeak 3";

std::vector<std::unique_ptr<wchar_t[]>> keep;
std::mutex guard;

namespace {

std::mutex table_guard;
std::map<std::string, HMODULE> libraries;
std::map<std::string, word> functions;

}  // namespace

word address(const char* library, const char* function) {
    std::lock_guard<std::mutex> lock(table_guard);
    std::string key = std::string(library) + '!' + function;
    if (auto found = functions.find(key); found != functions.end()) return found->second;
    HMODULE& module = libraries[library];
    if (!module) {
        std::u16string name = wide(library);
        // Only the system directory: a DLL of the same name in the assistant's own folder, the
        // working folder or PATH is never considered.
        module = LoadLibraryExW(reinterpret_cast<const wchar_t*>(name.c_str()), nullptr,
                                LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return 0;
    }
    word f = reinterpret_cast<word>(GetProcAddress(module, function));
    if (f) functions[key] = f;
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
        std::u16string units = wide(value);
        buffer = std::make_unique<wchar_t[]>(units.size() + 1);
        std::copy(units.begin(), units.end(), buffer.get());
        buffer[units.size()] = 0;
    }
    const wchar_t* result = buffer.get();
    std::lock_guard<std::mutex> lock(guard);
    keep.push_back(std::move(buffer));
    return result;
}

std::wstring utf16(const std::string& value) {
    std::u16string units = wide(value);
    return std::wstring(units.begin(), units.end());
}

std::string utf8(const wchar_t* value) { return narrow(reinterpret_cast<const char16_t*>(value)); }

std::string variable(const wchar_t* name) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n < buffer.size()) return n == 0 ? "" : utf8(buffer.data());
        buffer.resize(n);  // too small: n is the size needed, the NUL included
    }
}

void text(HWND control, const std::string& value) {
    call("user32.dll", "SetWindowTextW", control, p(value));
}

int box(const std::string& message, unsigned kind) {
    return static_cast<int>(call("user32.dll", "MessageBoxW", window, p(message), p(title), kind));
}

std::string get(HWND control) {
    wchar_t buffer[256] = {};
    int n = static_cast<int>(call("user32.dll", "GetWindowTextW", control, buffer, 256));
    if (n < 0) n = 0;
    if (n > 255) n = 255;
    return trim(narrow(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n)));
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
