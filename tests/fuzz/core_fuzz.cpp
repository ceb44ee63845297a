// Fuzz target over the platform-neutral core: white space and code points, the Funkname, the
// server link, the command-line writer, the Windows path cleaner and the reader of reg.exe's
// output. Every input is checked against invariants that hold for any bytes a member could type or
// a registry could hold; a broken invariant prints the inputs and aborts.
//
// Built two ways from this one file:
// - with libFuzzer (clang, -fsanitize=fuzzer): LLVMFuzzerTestOneInput is the entry, driven by
//   tests/fuzz/run.sh for a long, coverage-guided run;
// - with TAVRELON_FUZZ_DRIVER: a main() that feeds a fixed number of generated inputs from a seeded
//   generator (or the files named on its command line) through the same entry, so the host tests
//   run it with any compiler. A failure names the seed and the input's number.
#include "client/command.h"
#include "client/contract.h"
#include "client/handler.h"
#include "client/paths.h"
#include "setup/nickname.h"
#include "ui/unicode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where the driver is, for the failure report (the libFuzzer build leaves them unset).
std::uint64_t driver_seed = 0;
long driver_run = -1;
std::vector<std::string> current;  // the fields of the input under test

std::string shown(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char b : bytes) {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    return out + "\"";
}

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "\nINVARIANT BROKEN: %s\n  detail: %s\n", what, shown(detail).c_str());
    for (std::size_t i = 0; i < current.size(); ++i)
        std::fprintf(stderr, "  field %zu: %s\n", i, shown(current[i]).c_str());
    if (driver_run >= 0)
        std::fprintf(stderr, "  seed %llu, input number %ld (TAVRELON_SEED=%llu repeats this run)\n",
                     static_cast<unsigned long long>(driver_seed), driver_run,
                     static_cast<unsigned long long>(driver_seed));
    std::abort();
}

#define CHECK(condition, detail) \
    do {                         \
        if (!(condition)) fail(#condition, detail); \
    } while (0)

// ---- text ----

bool valid_utf8(std::string_view text) { return encode(decode(text)) == text; }

bool white_at_ends(std::string_view text) {
    std::u32string all = decode(text);
    return !all.empty() && (white(all.front()) || white(all.back()));
}

// Only single blanks between the words: no other white-space character, no two in a row.
bool single_blanks(std::string_view text) {
    char32_t before = 0;
    for (char32_t c : decode(text)) {
        if (white(c) && (c != U' ' || before == U' ')) return false;
        before = c;
    }
    return true;
}

std::u32string without_white(std::u32string_view text) {
    std::u32string out;
    for (char32_t c : text)
        if (!white(c)) out += c;
    return out;
}

void check_text(const std::string& field) {
    std::string c = clean(field);
    CHECK(valid_utf8(c), c);
    CHECK(!white_at_ends(c), c);
    CHECK(single_blanks(c), c);
    // Nothing but white space is dropped or changed (malformed bytes are U+FFFD on both sides).
    CHECK(without_white(decode(c)) == without_white(decode(field)), c);
    CHECK(clean(c) == c, c);
    CHECK(trim(c) == c, c);

    std::string t = trim(field);
    CHECK(valid_utf8(t), t);
    CHECK(!white_at_ends(t), t);

    // UTF-16 at the boundary loses nothing that UTF-8 inside can say.
    CHECK(utf8(utf16(field)) == encode(decode(field)), utf8(utf16(field)));
    CHECK(points(field) == decode(field).size(), field);
}

// ---- nickname and server link ----

int hex_value(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    return -1;
}

// Percent-decoding as the client's URL parser does it; "+" stays "+" (the link writes blanks as
// %20). Fails on a "%" that is not followed by two hex digits.
bool unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

void check_nickname(const std::string& name, const std::string& call_sign, const std::string& location) {
    std::string n = nickname(name, call_sign, location);
    CHECK(valid_utf8(n), n);
    CHECK(points(n) <= 30, n);
    CHECK(!white_at_ends(n), n);
    CHECK(single_blanks(n), n);
    // The location's separator is always there (it may be cut off only when the rest is long).
    std::string head = trim(clean(name) + " " + clean(call_sign));
    if (points(head) + 2 <= 30) CHECK(n.find('-') != std::string::npos, n);

    std::string l = link(n);
    const std::string start = std::string("ts3server://") + server_host + "?";
    CHECK(l.compare(0, start.size(), start) == 0, l);
    for (unsigned char b : l) CHECK(b > 0x20 && b < 0x7F && b != '"' && b != '\\', l);
    // The query is exactly the bookmark and the nickname, in that order, and gives the nickname
    // back byte for byte.
    std::string_view query = std::string_view(l).substr(start.size());
    std::size_t amp = query.find('&');
    CHECK(amp != std::string_view::npos && query.find('&', amp + 1) == std::string_view::npos, l);
    CHECK(query.substr(0, amp) == std::string("addbookmark=") + bookmark, l);
    std::string_view pair = query.substr(amp + 1);
    CHECK(pair.substr(0, 9) == "nickname=" && pair.find('=', 9) == std::string_view::npos, l);
    CHECK(query.find('#') == std::string_view::npos && query.find('?') == std::string_view::npos, l);
    std::string back;
    CHECK(unescape(pair.substr(9), back), l);
    CHECK(back == n, back);
    // The link is one argument as it stands: the writer has nothing to quote or escape.
    CHECK(quote(l) == l, quote(l));
}

// ---- command lines ----

bool blank(char c) { return c == ' ' || c == '\t'; }

// The splitting rules of CommandLineToArgvW, written from its documentation: the program name
// runs to the next quote when it starts with one, else to the first blank or tab, without any
// escapes; then 2n backslashes before a quote give n backslashes and the quote opens or closes a
// quoted part, 2n+1 give n and a literal quote, other backslashes are literal, and blanks and tabs
// outside quotes separate arguments. A doubled quote inside a quoted part is read differently by
// different Windows versions, so a written line must never contain one: it is reported, not split.
bool split(std::string_view text, std::vector<std::string>& out, std::string& why) {
    out.clear();
    std::size_t i = 0;
    std::string program;
    if (i < text.size() && text[i] == '"') {
        std::size_t close = text.find('"', 1);
        if (close == std::string_view::npos) {
            why = "program name without its closing quote";
            return false;
        }
        program = std::string(text.substr(1, close - 1));
        i = close + 1;
        if (i < text.size() && !blank(text[i])) {
            why = "program name's closing quote not followed by a blank";
            return false;
        }
    } else {
        while (i < text.size() && !blank(text[i])) program += text[i++];
    }
    out.push_back(program);
    for (;;) {
        while (i < text.size() && blank(text[i])) ++i;
        if (i == text.size()) return true;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !blank(text[i]))) {
            std::size_t slashes = 0;
            while (i < text.size() && text[i] == '\\') ++slashes, ++i;
            if (i < text.size() && text[i] == '"') {
                argument.append(slashes / 2, '\\');
                if (slashes % 2) {
                    argument += '"';
                } else {
                    if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                        why = "doubled quote inside a quoted part";
                        return false;
                    }
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(slashes, '\\');
                if (i < text.size() && (quoted || !blank(text[i]))) argument += text[i++];
            }
        }
        if (quoted) {
            why = "quoted part without its closing quote";
            return false;
        }
        out.push_back(argument);
    }
}

void check_line(std::string program, const std::vector<std::string>& arguments) {
    // A program path holds no quote (Windows forbids it in file names) and does not end in a
    // separator (it names a file).
    std::string usable;
    for (char c : program)
        if (c != '"') usable += c;
    while (!usable.empty() && (usable.back() == '\\' || usable.back() == '/')) usable.pop_back();

    for (const std::string& a : arguments) {
        std::vector<std::string> back;
        std::string why;
        std::string q = quote(a);
        CHECK(split("p " + q, back, why), why + ": " + q);
        CHECK(back.size() == 2 && back[1] == a, q);
    }
    std::string written = line(usable, arguments);
    std::vector<std::string> back;
    std::string why;
    CHECK(split(written, back, why), why + ": " + written);
    CHECK(back.size() == arguments.size() + 1, written);
    CHECK(back[0] == usable, written);
    for (std::size_t k = 0; k < arguments.size(); ++k) CHECK(back[k + 1] == arguments[k], written);
}

// ---- paths ----

bool separator(char c) { return c == '\\' || c == '/'; }

bool drive(std::string_view p) {
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

void check_tidied(const std::string& t) {
    CHECK(!t.empty(), t);
    CHECK(normal(t) == t, t);
    CHECK(t.find('/') == std::string::npos, t);
    // No doubled separator, except the two that open a \\server\share path.
    std::size_t from = t.compare(0, 2, "\\\\") == 0 ? 1 : 0;
    CHECK(t.find("\\\\", from) == std::string::npos, t);
    // A rooted result holds no "." or ".." element after its volume. The server and share of a
    // \\server\share path are names, kept as written (\\.\ and \\?\ open device paths).
    bool rooted = (drive(t) && t.size() > 2 && t[2] == '\\') || (!t.empty() && t[0] == '\\');
    if (rooted) {
        std::size_t i = 0;
        if (t.compare(0, 2, "\\\\") == 0) {
            std::size_t server = t.find('\\', 2);
            std::size_t share = server == std::string::npos ? server : t.find('\\', server + 1);
            i = share == std::string::npos ? t.size() + 1 : share + 1;
        }
        while (i <= t.size()) {
            std::size_t end = t.find('\\', i);
            if (end == std::string::npos) end = t.size();
            std::string_view part = std::string_view(t).substr(i, end - i);
            CHECK(part != "." && part != "..", t);
            i = end + 1;
        }
    }
    // At most one separator at the end, and only at a root.
    if (t.size() > 1 && t.back() == '\\')
        CHECK((drive(t) && t.size() == 3) || (t.compare(0, 2, "\\\\") == 0) || t == "\\", t);
}

void check_paths(const std::string& first, const std::string& second) {
    std::string t = normal(first);
    check_tidied(t);
    // An input with a drive keeps it; one rooted at a separator stays rooted.
    if (drive(first)) CHECK(t.compare(0, 2, first.substr(0, 2)) == 0, t);
    if (!first.empty() && separator(first[0])) CHECK(t[0] == '\\', t);
    // A relative input stays relative: a name never turns into a drive or a root.
    if (!drive(first) && (first.empty() || !separator(first[0])))
        CHECK(!drive(t) && t[0] != '\\', t);

    std::string j = join(first, second);
    if (first.empty() && second.empty()) {
        CHECK(j.empty(), j);
    } else {
        check_tidied(j);
        if (!first.empty() && !second.empty()) CHECK(j == normal(first + "\\" + second), j);
    }
    std::string l = leaf(first);
    CHECK(l.find_first_of("\\/") == std::string::npos, l);
    check_tidied(parent_of(first));
}

// ---- the registry tool's output ----

std::string handler_oracle(const std::string& output) {
    static const std::regex expression(R"re("([^"\r\n]+ts3client_win(?:64|32)\.exe)")re",
                                       std::regex::ECMAScript | std::regex::icase);
    std::smatch match;
    if (!std::regex_search(output, match, expression)) return "";
    return match[1].str();
}

void check_handler(const std::string& output) {
    // An exactly-sized heap copy: a read one byte past the output is an AddressSanitizer report.
    std::unique_ptr<char[]> exact(new char[output.size() ? output.size() : 1]);
    std::memcpy(exact.get(), output.data(), output.size());
    std::string path = handler_path(std::string_view(exact.get(), output.size()));
    if (!path.empty()) {
        CHECK(output.find('"' + path + '"') != std::string::npos, path);
        CHECK(path.find_first_of("\"\r\n") == std::string::npos, path);
        CHECK(path.size() > 19, path);
        std::string tail = lower(path.substr(path.size() - 19));
        CHECK(tail == "ts3client_win64.exe" || tail == "ts3client_win32.exe", path);
    }
    // The regular-expression engine recurses per character; keep its inputs short.
    if (output.size() <= 400) CHECK(path == handler_oracle(output), path + " | " + handler_oracle(output));
}

}  // namespace

// The input is up to five fields separated by 0xFF (a byte that never occurs in UTF-8).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    current.clear();
    std::size_t i = 0;
    while (current.size() < 5) {
        std::size_t end = all.find('\xff', i);
        if (end == std::string_view::npos || current.size() == 4) end = all.size();
        current.emplace_back(all.substr(i, end - i));
        if (end == all.size()) break;
        i = end + 1;
    }
    while (current.size() < 5) current.emplace_back();

    for (const std::string& field : current) check_text(field);
    check_nickname(current[0], current[1], current[2]);
    check_nickname(current[3], current[4], current[0]);
    check_line(current[0], {current[1], current[2], current[3], current[4]});
    check_line("C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe",
               {link(nickname(current[0], current[1], current[2]))});
    check_paths(current[0], current[1]);
    check_paths(current[2], current[3]);
    check_handler(current[4]);
    check_handler(std::string(all));
    return 0;
}

#ifdef TAVRELON_FUZZ_DRIVER

#include <fstream>
#include <iterator>
#include <random>

namespace {

// Pieces that reach the corners of the core: every kind of white space, quotes and backslashes,
// path elements, multi-byte and malformed UTF-8, the client's file names and reg.exe's words.
const char* const pieces[] = {
    " ", " ", "\t", "\n", "\r", "\r\n", "\v", "\f", "\"", "\"", "\\", "\\", "\\\\", "/", ".", "..",
    ":", "C:", "c:", "\\\\srv\\share", "//", "a", "Z", "0", "9", "-", " - ", "_", "~", "%", "%2",
    "&", "=", "+", "#", "?", "Alex", "DL1ABC", "JO62",
    "\xc3\xbc", "\xc3\x9f", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\x93", "\xe2\x80\xa6",
    "\xc2\xa0", "\xc2\x85", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x8a", "\xe2\x80\xa8",
    "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80", "\xe2\x80\x8b", "\xef\xbb\xbf",
    "\xc4\xb0", "\xe2\x84\xaa",
    "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xf4\x90\x80\x80",
    "\xe2\x82", "\xf0\x9f", "\xf0", "\xc3", "\xfe", "" /* a NUL byte */,
    "ts3client_win64.exe", "TS3CLIENT_WIN32.EXE", "ts3client_win64.ex", "Ts3Client_Win32.Exe",
    "REG_SZ", "(Default)", "\"%1\"", "HKEY_CLASSES_ROOT\\ts3server\\shell\\open\\command",
};

std::string generate(std::mt19937_64& random) {
    std::string out;
    std::size_t count = random() % 8 == 0 ? random() % 400 : random() % 40;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint64_t pick = random() % 100;
        if (pick < 8) {
            out += '\xff';  // field separator
        } else if (pick < 20) {
            out += static_cast<char>(random() % 255);
        } else {
            const char* piece = pieces[random() % std::size(pieces)];
            out += *piece ? std::string(piece) : std::string(1, '\0');
        }
    }
    return out;
}

}  // namespace

// core_fuzz [--seed N] [--runs N] [FILE...]: files are run as they are; otherwise N generated
// inputs from the seed. TAVRELON_SEED in the environment takes the place of --seed, so a failed
// test run repeats with the seed it printed; a seed of 0 takes one from the clock.
int main(int argc, char** argv) {
    std::uint64_t seed = 1;
    long runs = 10000;
    std::vector<std::string> files;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--seed" && k + 1 < argc) seed = std::strtoull(argv[++k], nullptr, 10);
        else if (arg == "--runs" && k + 1 < argc) runs = std::strtol(argv[++k], nullptr, 10);
        else files.push_back(arg);
    }
    if (!files.empty()) {
        for (const std::string& file : files) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                return 2;
            }
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        }
        std::printf("%zu files passed\n", files.size());
        return 0;
    }
    if (const char* given = std::getenv("TAVRELON_SEED")) seed = std::strtoull(given, nullptr, 10);
    if (seed == 0) seed = std::random_device{}() ^ static_cast<std::uint64_t>(std::time(nullptr));
    driver_seed = seed;
    std::mt19937_64 random(seed);
    for (driver_run = 0; driver_run < runs; ++driver_run) {
        std::string data = generate(random);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
    std::printf("seed %llu: %ld generated inputs passed\n", static_cast<unsigned long long>(seed), runs);
    return 0;
}

#endif
