// Writing command lines by the Windows argument convention, and exit statuses as text.
#include "client/command.h"

#include <cstdio>

std::string quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t") == std::string::npos) {
        // Unquoted, backslashes are literal; a quote still needs its backslash, and the
        // backslashes directly before it are doubled.
        if (argument.find('"') == std::string::npos) return argument;
    }
    bool quoted = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    std::string out;
    if (quoted) out += '"';
    std::size_t slashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            out.append(2 * slashes + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    // Backslashes before the closing quote are doubled so that they do not escape it.
    out.append(quoted ? 2 * slashes : slashes, '\\');
    if (quoted) out += '"';
    return out;
}

std::string line(const std::string& program, const std::vector<std::string>& arguments) {
    std::string out = quote(program);
    for (const std::string& argument : arguments) out += ' ' + quote(argument);
    return out;
}

std::string exit_status(std::uint32_t code) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, code >= 65536 ? "exit status 0x%x" : "exit status %u",
                  static_cast<unsigned>(code));
    return buffer;
}
