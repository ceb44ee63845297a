// The text core: Unicode white space, code points, UTF-8 <-> UTF-16 conversion, trim and the
// ASCII-exact lower case used for client file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "texts.h"
#include "ui/unicode.h"

namespace {

// Expected UTF-8 length of a scalar value, from the ranges of the encoding.
std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

TEST(White, ExactlyTheUnicodeWhiteSpaceSetOverAllCodePoints) {
    ASSERT_EQ(unicode_white.size(), 25u);
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(white(c), unicode_white.count(c) == 1) << hex(std::u32string(1, c));
    EXPECT_FALSE(white(0x110000));
    EXPECT_FALSE(white(0xFFFFFFFF));
}

TEST(White, LookAlikesThatAreNotWhiteSpace) {
    // Zero-width space, Mongolian vowel separator (white space only before Unicode 6.3), byte
    // order mark, word joiner, the information separators 1C-1F that C's isspace counts in some
    // libraries, NUL, and the neighbours of the U+2000 block.
    for (char32_t c : {0x200B, 0x180E, 0xFEFF, 0x2060, 0x1C, 0x1D, 0x1E, 0x1F, 0x00, 0x1FFF,
                       0x200C, 0x200D, 0x2027, 0x202A, 0x205E, 0x2060, 0x3001, 0x84, 0x86, 0x9F})
        EXPECT_FALSE(white(c)) << hex(std::u32string(1, c));
}

TEST(Trim, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
    for (char32_t w : unicode_white) {
        std::string ws = encode(std::u32string(1, w));
        SCOPED_TRACE(hex(ws));
        EXPECT_EQ(trim(ws + ws + "a" + ws + "b" + ws), "a" + ws + "b");
        EXPECT_EQ(trim(ws), "");
    }
    EXPECT_EQ(trim(""), "");
    EXPECT_EQ(trim("\u200Bx\uFEFF"), "\u200Bx\uFEFF");  // not white space: kept
    EXPECT_EQ(trim(" \t\u3000J\u00fcrgen \u00a0"), "J\u00fcrgen");
}

TEST(Utf8, EveryScalarValueRoundTripsWithTheRightLength) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000;  // surrogates are not scalar values
        std::string bytes = encode(std::u32string(1, c));
        ASSERT_EQ(bytes.size(), utf8_length(c)) << hex(std::u32string(1, c));
        ASSERT_EQ(decode(bytes), std::u32string(1, c)) << hex(bytes);
        ASSERT_EQ(points(bytes), 1u) << hex(bytes);
    }
}

TEST(Utf8, KnownEncodings) {
    struct Case { std::u32string points; std::string bytes; } cases[] = {
        {U"A", "A"},
        {U"\u00fc", "\xC3\xBC"},
        {U"\u20AC", "\xE2\x82\xAC"},
        {U"\U0001F600", "\xF0\x9F\x98\x80"},
        {U"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {std::u32string(1, 0), std::string(1, '\0')},
        {U"J\u00fcrgen \U0001F3A4", "J\xC3\xBCrgen \xF0\x9F\x8E\xA4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.points), c.bytes) << hex(c.points);
        EXPECT_EQ(decode(c.bytes), c.points) << hex(c.bytes);
    }
}

TEST(Utf8, SurrogatesAndValuesBeyondUnicodeEncodeAsReplacement) {
    for (char32_t c : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0x110000u, 0xFFFFFFFFu})
        EXPECT_EQ(encode(std::u32string{U'a', c, U'b'}), "a\xEF\xBF\xBD" "b") << hex(std::u32string(1, c));
}

TEST(Utf8, MalformedInputBecomesReplacementAndKeepsWhatFollows) {
    // Each input is malformed somewhere; the ASCII around it must survive, nothing invalid may
    // come out, and at least one U+FFFD marks the damage.
    struct Case { std::string bytes; std::string ascii; } cases[] = {
        {"\x80", ""},                          // lone continuation byte
        {"a\xBFz", "az"},
        {"\xC3", ""},                          // lead byte at the end
        {"\xC3z", "z"},                        // lead byte followed by ASCII
        {"\xE2\x82z", "z"},                    // three-byte form cut short
        {"\xF0\x9F\x98z", "z"},                // four-byte form cut short
        {"\xF0\x9F\x98", ""},                  // ... at the end
        {"\xC0\x80", ""},                      // overlong NUL
        {"\xC1\xBF", ""},                      // overlong
        {"\xE0\x80\xAF", ""},                  // overlong slash
        {"\xF0\x80\x80\xAF", ""},              // overlong slash
        {"\xED\xA0\x80", ""},                  // encoded high surrogate
        {"\xED\xBF\xBF", ""},                  // encoded low surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", ""},      // CESU-8 pair
        {"\xF4\x90\x80\x80", ""},              // beyond U+10FFFF
        {"\xF5\x80\x80\x80", ""},
        {"\xFE", ""}, {"\xFF", ""},
        {"x\xC3\xC3\xBCy", "xy"},              // a broken sequence before a good one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        std::u32string out = decode(c.bytes);
        std::string ascii;
        bool replaced = false;
        for (char32_t p : out) {
            ASSERT_FALSE(p >= 0xD800 && p <= 0xDFFF);
            ASSERT_LE(p, 0x10FFFFu);
            if (p == 0xFFFD) replaced = true;
            else if (p < 0x80) ascii += static_cast<char>(p);
        }
        EXPECT_TRUE(replaced);
        EXPECT_EQ(ascii, c.ascii);
        // Re-encoding gives valid UTF-8 that decodes to the same code points.
        EXPECT_EQ(decode(encode(out)), out);
        EXPECT_EQ(points(c.bytes), out.size());
        // The UTF-16 path treats the bytes the same way.
        EXPECT_EQ(utf8(utf16(c.bytes)), encode(out));
    }
    // A valid sequence after a broken one is read whole.
    EXPECT_EQ(decode("x\xC3\xC3\xBCy").back(), U'y');
    EXPECT_EQ(decode("x\xC3\xC3\xBCy")[decode("x\xC3\xC3\xBCy").size() - 2], U'\u00fc');
    // A single stray byte is exactly one replacement.
    EXPECT_EQ(decode("a\x80z"), U"a\uFFFDz");
    EXPECT_EQ(decode("a\xFFz"), U"a\uFFFDz");
    EXPECT_EQ(decode("a\xC3"), U"a\uFFFD");
}

TEST(Utf8, ValidOnlyForWellFormedBytes) {
    // Well-formed, U+FFFD itself included: it is a legal character of a path.
    for (const char* good : {"", "C:\\J\xc3\xbcrgen\\ts3client_win64.exe", "\xef\xbf\xbd",
                             "\xf0\x9f\x93\xbb", "\xf4\x8f\xbf\xbf", "\x7f"})
        EXPECT_TRUE(valid(good)) << hex(good);
    // What a console code page makes of an umlaut (CP850 0x81, Latin-1 0xFC), and every kind of
    // damage the decoder replaces.
    for (const char* bad : {"C:\\J\x81rgen", "C:\\J\xfcrgen", "\x80", "\xc3", "\xe2\x82", "\xc0\x80",
                            "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "ok\xc3"})
        EXPECT_FALSE(valid(bad)) << hex(bad);
}

TEST(Utf16, ConversionWithSurrogatePairs) {
    struct Case { std::string utf8; std::u16string utf16; } cases[] = {
        {"", u""},
        {"Alex", u"Alex"},
        {"J\xC3\xBCrgen", u"J\u00fcrgen"},
        {"\xE3\x80\x80", u"\u3000"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\xF0\x90\x80\x80", std::u16string{0xD800, 0xDC00}},   // U+10000, the first pair
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},   // U+10FFFF, the last pair
        {"a\xF0\x9F\x8E\xA4z", std::u16string{u'a', 0xD83C, 0xDFA4, u'z'}},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.utf8));
        EXPECT_EQ(utf16(c.utf8), c.utf16);
        EXPECT_EQ(utf8(c.utf16), c.utf8);
    }
}

TEST(Utf16, EveryScalarValueRoundTrips) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c == 0xD800) c = 0xE000;
        std::string bytes = encode(std::u32string(1, c));
        std::u16string units = utf16(bytes);
        ASSERT_EQ(units.size(), c < 0x10000 ? 1u : 2u) << hex(bytes);
        ASSERT_EQ(utf8(units), bytes) << hex(bytes);
    }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case { std::u16string units; std::string utf8; } cases[] = {
        {std::u16string{0xD800}, r},
        {std::u16string{0xDC00}, r},
        {std::u16string{u'a', 0xD83D}, "a" + r},                   // high at the end
        {std::u16string{0xD83D, u'a'}, r + "a"},                   // high before a non-surrogate
        {std::u16string{0xDE00, 0xD83D}, r + r},                   // reversed pair
        {std::u16string{0xD83D, 0xD83D, 0xDE00}, r + "\xF0\x9F\x98\x80"},  // high, then a pair
        {std::u16string{0xD83D, 0xDE00, 0xDE00}, "\xF0\x9F\x98\x80" + r},  // pair, then a low
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(hex(c.utf8));
        EXPECT_EQ(utf8(c.units), c.utf8);
    }
}

TEST(Points, CountsCodePointsNotBytesOrUnits) {
    EXPECT_EQ(points(""), 0u);
    EXPECT_EQ(points("Al"), 2u);
    EXPECT_EQ(points("J\xC3\xBCrgen"), 6u);
    EXPECT_EQ(points("\xF0\x9F\x98\x80\xF0\x9F\x98\x80"), 2u);
    EXPECT_EQ(points("J\u00fcrgen M\u00fcller-L\u00fcdenscheid - D\u00fc"), 30u);
    EXPECT_EQ(points(std::string("a\0b", 3)), 3u);
}

TEST(Lower, AsciiLettersAndTheTwoNonAsciiLettersWithAsciiLowerCase) {
    struct Case { std::string in, out; } cases[] = {
        {"TS3CLIENT_WIN64.EXE", "ts3client_win64.exe"},
        {"Ts3Client_Win32.Exe", "ts3client_win32.exe"},
        {"\u0130", "i"},                 // LATIN CAPITAL LETTER I WITH DOT ABOVE
        {"\u212A", "k"},                 // KELVIN SIGN
        {"\u0131", "\u0131"},            // dotless i stays: its lower case is itself
        {"@[`{", "@[`{"},                // the neighbours of A-Z and a-z
        {"\u00c4\u00d6\u00dc", "\u00c4\u00d6\u00dc"},  // not ASCII in lower case either: kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lower(c.in), c.out) << c.in;
}
