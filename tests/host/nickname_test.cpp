// The Funkname and the server link: white-space normalisation, the 30-code-point cut, and the
// query encoding, checked against tables, an independent form encoder, a decoder of the link's
// query, and many generated field contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "setup/nickname.h"
#include "texts.h"
#include "ui/unicode.h"

namespace {

const std::string prefix = std::string("ts3server://") + TAVRELON_SERVER_HOST_TEST + "?";

// Every character with the Unicode White_Space property (unicode_white), as UTF-8.
const std::vector<std::string> white_space = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00a0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

bool is_white(char32_t c) { return unicode_white.count(c) == 1; }

// Form encoding of one key or value, written independently of the product: the unreserved bytes
// of a URI (letters, digits, "-", "_", "." and "~") stay, a blank is "+", any other byte is %XX in
// upper case, as Python's urllib.parse.quote_plus writes it.
std::string form(std::string_view text) {
    const std::string unreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
    std::string out;
    for (char c : text) {
        if (unreserved.find(c) != std::string::npos) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            char part[4];
            std::snprintf(part, sizeof part, "%%%02X", static_cast<unsigned char>(c));
            out += part;
        }
    }
    return out;
}

// The expected query: both parameters form-encoded in key order, then every "+" as "%20".
std::string oracle_query(const std::string& nick) {
    std::map<std::string, std::string> params = {{"nickname", nick}, {"addbookmark", "Tavrelon"}};
    std::string query;
    for (const auto& [key, value] : params) {
        if (!query.empty()) query += '&';
        query += form(key) + "=" + form(value);
    }
    std::string out;
    for (char c : query) out += c == '+' ? std::string("%20") : std::string(1, c);
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = digit(text[i + 1]), low = digit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Reads the link back the way a client does: the fixed prefix, then the query split on "&" and
// "=" with each part percent-decoded. Empty when the link does not have that form.
std::optional<std::vector<std::pair<std::string, std::string>>> read_link(const std::string& l) {
    if (l.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> params;
    std::string_view rest = std::string_view(l).substr(prefix.size());
    while (true) {
        std::size_t amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (eq == std::string_view::npos || pair.find('=', eq + 1) != std::string_view::npos)
            return std::nullopt;
        auto key = percent_decode(pair.substr(0, eq));
        auto value = percent_decode(pair.substr(eq + 1));
        if (!key || !value) return std::nullopt;
        params.emplace_back(*key, *value);
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return params;
}

using Params = std::vector<std::pair<std::string, std::string>>;

Params expected_params(const std::string& nick) {
    return {{"addbookmark", "Tavrelon"}, {"nickname", nick}};
}

}  // namespace

TEST(Clean, WhiteSpaceRunsBecomeOneBlank) {
    struct Case { std::string in, out; } cases[] = {
        {"", ""},
        {"Alex", "Alex"},
        {"Maria   Theresa", "Maria Theresa"},
        {"  Maria Theresa  ", "Maria Theresa"},
        {"Maria\tTheresa", "Maria Theresa"},
        {"Maria\r\n\tTheresa\n", "Maria Theresa"},
        {" \t\r\n\v\f\u00a0\u3000 ", ""},
        {"a \u2028 b\u2029\u2029c", "a b c"},
        {"Bad\u3000Ischl", "Bad Ischl"},
        {"a\u200Bb", "a\u200Bb"},          // zero-width space is no white space
        {"\uFEFFAlex\u180E", "\uFEFFAlex\u180E"},
        {"J\u00fcrgen  \U0001F600  M\u00fcller", "J\u00fcrgen \U0001F600 M\u00fcller"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean(c.in), c.out) << hex(c.in);
    for (const auto& w : white_space) {
        SCOPED_TRACE(hex(w));
        EXPECT_EQ(clean(w + "a" + w + w + "b" + w), "a b");
        EXPECT_EQ(clean(w), "");
    }
}

TEST(Nickname, TableOfFieldValues) {
    struct Case { std::string name, call, location, nick; } cases[] = {
        {"Alex", "DL1ABC", "Berlin", "Alex DL1ABC - Berlin"},
        {"Alex", "", "JO62", "Alex - JO62"},
        {"Maria   Theresa", "", "Wien", "Maria Theresa - Wien"},
        // The first 30 code points end in a blank, which the final trim removes.
        {"Alexander Maximilian", "DL1ABC", "Berlin-Charlottenburg", "Alexander Maximilian DL1ABC -"},
        // The cut falls inside the separator: the location is lost.
        {"Alexander von Humboldt", "DL1ABC", "Berlin", "Alexander von Humboldt DL1ABC"},
        // 30 code points, 34 bytes.
        {"J\u00fcrgen M\u00fcller-L\u00fcdenscheid", "", "D\u00fcsseldorf",
         "J\u00fcrgen M\u00fcller-L\u00fcdenscheid - D\u00fc"},
        // A name of exactly two code points with an empty call sign.
        {"Al", "", "Ulm", "Al - Ulm"},
        // Tabs and line breaks collapse like runs of blanks, also between the parts.
        {"\tMaria\r\n\tTheresa \v", "\fDL1ABC\u00a0", "Ulm\u3000Ost\u2028",
         "Maria Theresa DL1ABC - Ulm Ost"},
        {"Maria\nTheresa", "DL\t1ABC", "JO\r\n62", "Maria Theresa DL 1ABC - JO 62"},
        // An empty or all-white call sign leaves no blank behind.
        {"Alex", " \t ", "JO62", "Alex - JO62"},
        // The flows never pass these, but every input gives a result.
        {"", "", "", "-"},
        {"Alex", "", "", "Alex -"},
        {"", "DL1ABC", "Ulm", "DL1ABC - Ulm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " | " + c.call + " | " + c.location);
        std::string nick = nickname(c.name, c.call, c.location);
        EXPECT_EQ(nick, c.nick);
        EXPECT_LE(points(nick), 30u);
    }
}

TEST(Nickname, CutAtThirtyCodePoints) {
    const std::string twenty = "Abcdefghijklmnopqrst";
    const std::string emoji = "\U0001F600";  // one code point, four bytes, two UTF-16 units
    std::string emoji20;
    for (int i = 0; i < 20; ++i) emoji20 += emoji;
    struct Case { std::string name, call, location, nick; } cases[] = {
        // Exactly 30 code points: not cut.
        {twenty, "", "Ulm1234", twenty + " - Ulm1234"},
        // 31: the last code point goes.
        {twenty, "", "Ulm12345", twenty + " - Ulm1234"},
        // Non-ASCII letters count one each: 30 code points in 34 bytes are kept whole, 31 are cut.
        {"J\u00fcrgen M\u00fcller-L\u00fcdenscheid", "", "D\u00fc",
         "J\u00fcrgen M\u00fcller-L\u00fcdenscheid - D\u00fc"},
        {"J\u00fcrgen M\u00fcller-L\u00fcdenscheid", "", "D\u00fc\u00df",
         "J\u00fcrgen M\u00fcller-L\u00fcdenscheid - D\u00fc"},
        // Emoji count one code point each (not four bytes, not two UTF-16 units).
        {emoji20, "", "Ulm1234", emoji20 + " - Ulm1234"},
        {emoji20, "", "Ulm12345", emoji20 + " - Ulm1234"},
        // 4 + 1 + 20 + 3 + 3 = 31 code points: the last letter goes.
        {"Anna", emoji20, "Ulm", "Anna " + emoji20 + " - Ul"},
        // Cuts at each position of the separator: after the first letter of the location, after
        // the separator (its blank trimmed, the hyphen stays), after the hyphen (a trailing
        // hyphen), after the first blank (trimmed: the location and hyphen are lost).
        {twenty + "abcdef", "", "Berlin", twenty + "abcdef - B"},
        {twenty + "abcdefg", "", "Berlin", twenty + "abcdefg -"},
        {twenty + "abcdefgh", "", "Berlin", twenty + "abcdefgh -"},
        {twenty + "abcdefghi", "", "Berlin", twenty + "abcdefghi"},
        // Cuts inside the location, one of them ending in a blank.
        {twenty, "", "Bad  Ischl Nord", twenty + " - Bad Isc"},
        {twenty, "", "Bad Is chl", twenty + " - Bad Is"},
        // A name alone longer than 30 code points.
        {twenty + twenty, "DL1ABC", "Ulm", twenty + twenty.substr(0, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.name) + "| " + c.location);
        std::string nick = nickname(c.name, c.call, c.location);
        EXPECT_EQ(nick, c.nick);
        EXPECT_LE(points(nick), 30u);
    }
}

TEST(Link, QueryTable) {
    struct Case { std::string nick, query; } cases[] = {
        {"Alex - JO62", "addbookmark=Tavrelon&nickname=Alex%20-%20JO62"},
        {"J\u00fcrgen DL1ABC - K\u00f6ln",
         "addbookmark=Tavrelon&nickname=J%C3%BCrgen%20DL1ABC%20-%20K%C3%B6ln"},
        {"Alex DL1ABC - Berlin", "addbookmark=Tavrelon&nickname=Alex%20DL1ABC%20-%20Berlin"},
        {"\U0001F600", "addbookmark=Tavrelon&nickname=%F0%9F%98%80"},
        {"", "addbookmark=Tavrelon&nickname="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(link(c.nick), prefix + c.query) << c.nick;
    }
}

TEST(Link, ReservedCharactersAreEscapedUnreservedAreNot) {
    struct Case { std::string in, out; } cases[] = {
        {"&", "%26"}, {"=", "%3D"}, {"?", "%3F"}, {"#", "%23"}, {"/", "%2F"}, {":", "%3A"},
        {"@", "%40"}, {"+", "%2B"}, {"%", "%25"}, {" ", "%20"}, {"\"", "%22"}, {"\\", "%5C"},
        {"\t", "%09"}, {"'", "%27"}, {"\r", "%0D"}, {"\n", "%0A"}, {std::string(1, '\0'), "%00"},
        {"\x7F", "%7F"}, {"\xFF", "%FF"}, {"%20", "%2520"}, {"+%2B", "%2B%252B"},
        {"-", "-"}, {"_", "_"}, {".", "."}, {"~", "~"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.in));
        std::string nick = "a" + c.in + "b";
        EXPECT_EQ(link(nick), prefix + "addbookmark=Tavrelon&nickname=a" + c.out + "b");
        EXPECT_EQ(link(nick), prefix + oracle_query(nick));
    }
}

TEST(Link, EveryByteMatchesTheFormEncodingOracleAndReadsBack) {
    for (int b = 0; b < 256; ++b) {
        std::string nick = "x" + std::string(1, static_cast<char>(b)) + " y";
        SCOPED_TRACE(hex(nick));
        std::string l = link(nick);
        ASSERT_EQ(l, prefix + oracle_query(nick));
        auto params = read_link(l);
        ASSERT_TRUE(params.has_value());
        EXPECT_EQ(*params, expected_params(nick));
    }
}

TEST(Link, HostIsTheBuildSetting) {
    std::string l = link("Alex - JO62");
    EXPECT_EQ(l.substr(0, l.find('?')), std::string("ts3server://") + TAVRELON_SERVER_HOST_TEST);
}

// Generated field contents: white space of every kind, exotic and invalid text, emoji, control
// characters, NUL, reserved characters and long runs. Rerun a failure with TAVRELON_SEED=<seed>.
TEST(Nickname, GeneratedFieldsKeepTheInvariants) {
    std::uint64_t seed = std::random_device{}();
    if (const char* given = std::getenv("TAVRELON_SEED")) seed = std::strtoull(given, nullptr, 10);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (rerun with TAVRELON_SEED=" +
                 std::to_string(seed) + ")");
    std::mt19937_64 random(seed);

    std::vector<std::string> pieces = {
        "a", "Z", "7", "Alex", "Maximilian", "DL1ABC", "JO62", "-", "_", ".", "~",
        "\u00fc", "\u00df", "\u0416", "\u4e2d", "\u0301", "\u200B", "\uFEFF", "\u180E", "\u2060",
        "\U0001F600", "\U0001F3F3\uFE0F", "\U0001F468\u200D\U0001F469", "\U0010FFFF",
        "\x01", "\x1F", "\x7F", std::string(1, '\0'), "\xC2\x80",
        "&", "=", "?", "#", "/", ":", "@", "+", "%", "\"", "\\", "'", "%20", "&nickname=x",
        "\xFF", "\xC3", "\xED\xA0\x80",  // invalid UTF-8
    };
    pieces.insert(pieces.end(), white_space.begin(), white_space.end());
    // Half of the draws are white space, so runs, white ends and all-white fields are common.
    auto field = [&] {
        std::uniform_int_distribution<int> size_kind(0, 9);
        int kind = size_kind(random);
        std::size_t length = kind == 0 ? 0 : kind < 8 ? random() % 8 : 20 + random() % 60;
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            if (random() % 2) out += white_space[random() % white_space.size()];
            else out += pieces[random() % pieces.size()];
        }
        return out;
    };

    for (int round = 0; round < 3000 && !::testing::Test::HasFailure(); ++round) {
        std::string name = field(), call = field(), location = field();
        SCOPED_TRACE("name " + hex(name) + "\ncall " + hex(call) + "\nlocation " + hex(location));
        std::string nick = nickname(name, call, location);
        std::u32string units = decode(nick);

        EXPECT_LE(units.size(), 30u);
        EXPECT_EQ(encode(units), nick) << "not valid UTF-8: " << hex(nick);
        ASSERT_FALSE(units.empty());  // a hyphen or a non-white head always remains
        EXPECT_FALSE(is_white(units.front())) << hex(nick);
        EXPECT_FALSE(is_white(units.back())) << hex(nick);
        // Inside, white space is single blanks only.
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!is_white(units[i])) continue;
            EXPECT_EQ(units[i], U' ') << hex(nick);
            if (i + 1 < units.size()) EXPECT_NE(units[i + 1], U' ') << hex(nick);
        }
        // The nickname is the start of the cleaned parts joined by the separator.
        std::string head = clean(name) + " " + clean(call);
        head = trim(head);
        std::u32string full = decode(head + " - " + clean(location));
        // Within its first 30 code points, only white space comes before or after the nickname.
        std::u32string cut = full.substr(0, 30);
        std::size_t before = 0;
        while (before < cut.size() && is_white(cut[before])) ++before;
        EXPECT_EQ(cut.substr(before, units.size()), units);
        for (std::size_t i = before + units.size(); i < cut.size(); ++i)
            EXPECT_TRUE(is_white(cut[i])) << hex(nick);

        std::string l = link(nick);
        EXPECT_EQ(l.find_first_of(std::string(" \t\"\\\r\n+\0", 8)), std::string::npos) << l;
        EXPECT_EQ(l, prefix + oracle_query(nick));
        auto params = read_link(l);
        ASSERT_TRUE(params.has_value()) << l;
        EXPECT_EQ(*params, expected_params(nick)) << l;
    }
}
