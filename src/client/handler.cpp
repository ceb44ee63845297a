// A hand-written matcher for the one expression of the registry step, spelled with the client's
// two file names of client/contract.h,
//   (?i)"([^"\r\n]+ts3client_win(?:64|32)\.exe)"
// so that the assistant carries no regular-expression engine. Why a single pass is exact:
// the group may hold neither a quote, CR nor LF, and every character of the required ending is
// such a group character, so a match that starts at quote s can only run up to the first quote,
// CR or LF after s; it matches exactly when that stop is a quote and the bytes before it end in
// the client name with at least one byte in front of the name. Greedy or not, there is no other
// way to end the group, so no backtracking is needed, and the leftmost match is the one of the
// leftmost quote that passes this test.
#include "client/handler.h"

#include "client/contract.h"

namespace {

// ASCII lower case only: the output's bytes are compared as they come, and bytes of 0x80 and
// above (an OEM or ANSI code page, or UTF-8) are never letters here.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the group ends in the client's file name (lower case, as client/contract.h has it),
// compared without regard to ASCII case, with at least one byte before the name ([^"\r\n]+
// needs one).
bool names_client(std::string_view group, std::string_view name) {
    if (group.size() <= name.size()) return false;
    std::string_view tail = group.substr(group.size() - name.size());
    for (std::size_t i = 0; i < name.size(); ++i)
        if (fold(tail[i]) != name[i]) return false;
    return true;
}

}  // namespace

std::string handler_path(std::string_view output) {
    std::size_t s = output.find('"');
    while (s != std::string_view::npos) {
        // The run of group characters after the quote at s ends at `stop`.
        std::size_t stop = output.find_first_of("\"\r\n", s + 1);
        if (stop == std::string_view::npos) return "";  // no closing quote anywhere after s
        std::string_view group = output.substr(s + 1, stop - s - 1);
        if (output[stop] == '"' && (names_client(group, client64) || names_client(group, client32)))
            return std::string(group);
        // No match can start inside the run: the next candidate is the next quote.
        s = output[stop] == '"' ? stop : output.find('"', stop + 1);
    }
    return "";
}
