// What the text tests share: the Unicode White_Space property, written out from the character
// database independently of the product's switch, and the bytes and code points of a text in
// hex for the failure messages.
#pragma once
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

inline const std::set<char32_t> unicode_white = {
    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
    0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

inline std::string hex(std::string_view bytes) {
    std::string out;
    char part[4];
    for (unsigned char b : bytes) {
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out;
}

inline std::string hex(std::u32string_view points) {
    std::string out;
    char part[12];
    for (char32_t c : points) {
        std::snprintf(part, sizeof part, "U+%04X ", static_cast<unsigned>(c));
        out += part;
    }
    return out;
}
