// Hand-written code points, white space, lower case and the UTF-8/UTF-16 conversion, so that the
// same code runs natively and on Windows.
#include "ui/unicode.h"

namespace {

constexpr char32_t replacement = 0xFFFD;

bool surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void put(std::string& out, char32_t c) {
    if (surrogate(c) || c > 0x10FFFF) c = replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads one code point at text[i] and advances i. A byte that does not begin a well-formed
// sequence (a stray continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF, a
// cut-off sequence) gives U+FFFD and consumes only itself, so each byte of a malformed sequence
// becomes one U+FFFD (the WHATWG decoder gives one U+FFFD for the whole start of a cut-off
// sequence instead).
char32_t point(std::string_view text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) { ++i; return b; }
    int extra;
    char32_t c, min;
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; c = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; c = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; c = b & 0x07; min = 0x10000; }
    else { ++i; return replacement; }
    if (i + extra >= text.size()) { ++i; return replacement; }
    for (int k = 1; k <= extra; ++k) {
        unsigned char t = byte(i + k);
        if ((t & 0xC0) != 0x80) { ++i; return replacement; }
        c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || surrogate(c)) { ++i; return replacement; }
    i += extra + 1;
    return c;
}

}  // namespace

bool white(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) out += point(text, i);
    return out;
}

std::string encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) put(out, c);
    return out;
}

bool valid(std::string_view text) {
    // Every malformed byte decodes to U+FFFD, whose three bytes never stand at that place in the
    // input, so only well-formed UTF-8 comes back unchanged.
    return encode(decode(text)) == text;
}

std::basic_string<unit> utf16(std::string_view text) {
    std::basic_string<unit> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = point(text, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<unit>(0xD800 + (c >> 10));
            out += static_cast<unit>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<unit>(c);
        }
    }
    return out;
}

std::string utf8(std::basic_string_view<unit> text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        put(out, c);  // a surrogate left unpaired is written as U+FFFD
    }
    return out;
}

std::size_t points(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++n) point(text, i);
    return n;
}

std::string trim(std::string_view text) {
    std::u32string all = decode(text);
    std::size_t begin = 0, end = all.size();
    while (begin < end && white(all[begin])) ++begin;
    while (end > begin && white(all[end - 1])) --end;
    return encode(std::u32string_view(all).substr(begin, end - begin));
}

std::string lower(std::string_view text) {
    std::u32string all = decode(text);
    for (char32_t& c : all) {
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        else if (c == 0x130) c = 'i';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        else if (c == 0x212A) c = 'k';  // KELVIN SIGN
    }
    return encode(all);
}
