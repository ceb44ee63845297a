// Nickname and server link: pure text processing, shared by the guided setup and the manual
// selection, and the only way anything the member typed reaches the client's command line.
#include "setup/nickname.h"

#include "client/contract.h"
#include "ui/unicode.h"

std::string clean(std::string_view text) {
    std::u32string out;
    bool gap = false;
    for (char32_t c : decode(text)) {
        if (white(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += U' ';
        gap = false;
        out += c;
    }
    return encode(out);
}

std::string nickname(std::string_view name, std::string_view call_sign,
                     std::string_view location) {
    std::string head = trim(clean(name) + " " + clean(call_sign));
    std::u32string full = decode(head + " - " + clean(location));
    if (full.size() > nickname_limit) full.resize(nickname_limit);
    return trim(encode(full));
}

namespace {

// The query encoding of one key or value: the unreserved bytes (letters, digits, "-", "_", "."
// and "~") stay, a blank becomes %20 where form encoding would write "+", and every other byte
// becomes %XX in upper case.
std::string escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : text) {
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                    b == '-' || b == '_' || b == '.' || b == '~';
        if (plain) {
            out += static_cast<char>(b);
        } else if (b == ' ') {
            out += "%20";
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 0xF];
        }
    }
    return out;
}

}  // namespace

std::string link(std::string_view nick) {
    // Keys in ascending byte order: "addbookmark" before "nickname".
    return std::string(scheme) + "://" + server_host + "?addbookmark=" + escape(bookmark) +
           "&nickname=" + escape(nick);
}
