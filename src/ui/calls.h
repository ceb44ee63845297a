// The window-system layer: calling a system function by name, texts for the system (UTF-16
// copies that outlive the call), environment variables, a thread's COM apartment, message boxes,
// control texts and controls. Every function of user32, gdi32, version, shell32, comdlg32,
// advapi32, ole32, bcrypt and ntdll is reached by name at run time from the system directory,
// never linked, so the import table names only KERNEL32.dll and the C runtime and a planted DLL
// beside the assistant is never loaded. kernel32 itself is linked; a few of its functions are
// asked for by name as well, among them those an older system lacks.
#pragma once
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

// The text conversions, utf16 for a call that only borrows its text (p keeps its copies
// forever) and utf8 for the system's answers.
#include "ui/unicode.h"

using word = std::uintptr_t;

// The one title every message box carries.
extern const char* const title;

// Every UTF-16 buffer that p handed out, kept until the process ends so that no pointer given to
// the system ever dangles; guard makes the append safe from any thread.
extern std::vector<std::unique_ptr<wchar_t[]>> keep;
extern std::mutex guard;

// The address of a function of a system library, loading the library from the system directory
// on first use; 0 when the library or the function is missing. Loaded libraries and found
// functions are kept (a miss is asked again next time), and a kept answer never waits for a
// library that another thread is loading.
word address(const char* library, const char* function);
// Like address, but a missing library or function ends the process.
word need(const char* library, const char* function);

// An answer of ntdll, bcrypt or COM (an NTSTATUS or HRESULT) in the low 32 bits of a result
// word: negative values are failures.
inline bool succeeded(word result) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(result)) >= 0;
}

template <class T>
word as_word(T value) {
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return reinterpret_cast<word>(value);
    else
        return static_cast<word>(value);
}

// Calls a system function by name with up to 12 machine-word arguments and gives its first
// result word. On x64 every integer or pointer argument travels in one register or stack slot
// and the caller cleans up, so one signature with twelve words serves every such function.
template <class... A>
word call(const char* library, const char* function, A... args) {
    static_assert(sizeof...(A) <= 12, "at most 12 arguments");
    using twelve = word (*)(word, word, word, word, word, word, word, word, word, word, word, word);
    word a[12] = {as_word(args)...};
    auto f = reinterpret_cast<twelve>(need(library, function));
    return f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11]);
}

// A NUL-terminated UTF-16 copy of a UTF-8 text that lives until the process ends; a null pointer
// for a text that contains a NUL, which cannot be handed to the system without being cut short.
const wchar_t* p(const std::string& value);

// An environment variable of this process in UTF-8; "" when it is missing or empty.
std::string variable(const wchar_t* name);

// COM on this thread while the object lives: apartment-threaded, without OLE1 DDE, through ole32
// from the system directory. Left again only when this object joined it (joined); a thread that
// was already in another apartment keeps what it had.
struct apartment {
    bool joined = false;
    apartment();
    ~apartment();
    apartment(const apartment&) = delete;
    apartment& operator=(const apartment&) = delete;
};

// Sets a control's text.
void text(HWND control, const std::string& value);
// Shows a message box owned by the main window with the assistant's title; kind is one of the
// message-box kinds of ui/window.h. Returns the button id.
int box(const std::string& message, unsigned kind);
// The most UTF-16 units that get reads of a control's text.
constexpr int get_limit = 255;
// Reads a control's text: at most get_limit UTF-16 units, unpaired surrogates as U+FFFD, trimmed.
std::string get(HWND control);
// Creates a visible child control of the main window in the default GUI font.
HWND child(const char* cls, const std::string& caption, DWORD style, int x, int y, int width,
           int height, int id);
