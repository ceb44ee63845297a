// Text handling below everything else: code points, Unicode white space, trimming, and the
// conversion between UTF-8 inside and UTF-16 at the window-system boundary. Platform-neutral (no
// <windows.h>), so the host tests run it natively.
#pragma once
#include <string>
#include <string_view>

// True for the characters with the Unicode White_Space property.
bool white(char32_t c);

// UTF-8 -> code points; a malformed sequence becomes U+FFFD.
std::u32string decode(std::string_view text);
// Code points -> UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string encode(std::u32string_view text);

// UTF-8 -> UTF-16 (malformed input becomes U+FFFD).
std::u16string wide(std::string_view text);
// UTF-16 -> UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::u16string_view text);

// True when the bytes are well-formed UTF-8 (no stray, overlong or cut-off sequence, no
// surrogate, nothing beyond U+10FFFF).
bool valid(std::string_view text);

// Number of code points of a UTF-8 text.
std::size_t points(std::string_view text);

// The text without white space at either end.
std::string trim(std::string_view text);

// Unicode lower case, exact for every character whose lower case is ASCII (A-Z, U+0130 -> i,
// U+212A -> k); file names are compared with ASCII names, so no other letter matters. Other
// characters are kept as they are.
std::string lower(std::string_view text);
