// Windows path rules on plain text: no file system is asked, so the host tests run them natively.
#include "client/paths.h"

#include <vector>

namespace {

bool separator(char c) { return c == '\\' || c == '/'; }

// Length of the volume prefix: "C:" or "\\server\share" (0 when there is none).
std::size_t volume(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        return 2;
    if (path.size() >= 5 && separator(path[0]) && separator(path[1]) && !separator(path[2])) {
        std::size_t i = 2;
        while (i < path.size() && !separator(path[i])) ++i;  // server
        if (i + 1 >= path.size() || separator(path[i + 1])) return 0;
        ++i;
        while (i < path.size() && !separator(path[i])) ++i;  // share
        return i;
    }
    return 0;
}

}  // namespace

std::string normal(std::string_view path) {
    std::size_t v = volume(path);
    std::string out(path.substr(0, v));
    for (char& c : out)
        if (c == '/') c = '\\';
    std::string_view rest = path.substr(v);
    bool rooted = !rest.empty() && separator(rest[0]);

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && separator(rest[i])) ++i;
        std::size_t first = i;
        while (i < rest.size() && !separator(rest[i])) ++i;
        std::string_view part = rest.substr(first, i - first);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);  // above the root of a rooted path: dropped
            continue;
        }
        parts.push_back(part);
    }
    if (rooted) out += '\\';
    // A relative path whose first element reads like a drive (a\..\C:) keeps a ".\" in front, so
    // that it stays relative and normalising it again changes nothing.
    if (v == 0 && !rooted && !parts.empty() && volume(parts[0]) == 2) out += ".\\";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '\\';
        out += parts[k];
    }
    // Nothing left: a drive's current folder is "C:.", while a share is already a folder.
    if (parts.empty() && !rooted && (v == 0 || out[1] == ':')) out += '.';
    return out;
}

std::string join(std::string_view first, std::string_view second) {
    if (first.empty()) return second.empty() ? "" : normal(second);
    if (second.empty()) return normal(first);
    return normal(std::string(first) + '\\' + std::string(second));
}

bool absolute(std::string_view path) {
    std::size_t v = volume(path);
    return v > 0 && v < path.size() && separator(path[v]);
}

std::string leaf(std::string_view path) {
    std::string_view rest = path.substr(volume(path));
    while (!rest.empty() && separator(rest.back())) rest.remove_suffix(1);
    std::size_t cut = rest.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? rest : rest.substr(cut + 1));
}

std::string parent_of(std::string_view path) {
    std::size_t v = volume(path);
    std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut < v) return normal(path.substr(0, v));
    return normal(path.substr(0, cut + 1));
}
