// Text handling below everything else: code points, Unicode white space, trimming, and the
// conversion between UTF-8 inside and UTF-16 at the window-system boundary. Platform-neutral (no
// <windows.h>), so the host tests run it natively.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>

// True for the characters with the Unicode White_Space property.
bool white(char32_t c);

// UTF-8 -> code points; each byte of a malformed sequence becomes one U+FFFD.
std::u32string decode(std::string_view text);
// Code points -> UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string encode(std::u32string_view text);

// One UTF-16 code unit: wchar_t where it is 16 bits wide, as on Windows, so that a converted text
// goes to the system's W functions as it is and the system's answers come back without a cast;
// char16_t elsewhere (the native tests of this core).
using unit = std::conditional_t<sizeof(wchar_t) == 2, wchar_t, char16_t>;

// UTF-8 -> UTF-16; each byte of a malformed sequence becomes one U+FFFD.
std::basic_string<unit> utf16(std::string_view text);
// UTF-16 -> UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8(std::basic_string_view<unit> text);

// True when the bytes are well-formed UTF-8 (no stray, overlong or cut-off sequence, no
// surrogate, nothing beyond U+10FFFF).
bool valid(std::string_view text);

// Number of code points of a UTF-8 text, each byte of a malformed sequence counted as one.
std::size_t points(std::string_view text);

// The text without white space at either end.
std::string trim(std::string_view text);

// Unicode lower case, exact for every character whose lower case is ASCII (A-Z, U+0130 -> i,
// U+212A -> k); file names are compared with ASCII names, so no other letter matters. Other
// characters are kept as they are.
std::string lower(std::string_view text);
