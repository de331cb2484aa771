/*
 * Checks three pieces of host conversion. The first turns UTF-16 into UTF-8, and any unpaired
 * surrogate empties the whole result. The second collects program arguments: it drops the first
 * entry and turns each argument it cannot convert into an empty string in place. The third scales
 * a window's origin and size for a DPI value. The tests are table driven, and SCOPED_TRACE labels
 * each row so a failure names its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "dpi.h"
#include "utf8.h"

namespace host {
namespace {

TEST(WideToUtf8Test, ConvertsValidTextAndEmptiesInvalidText) {
    struct Case {
        const char* name;
        std::u16string input;
        std::string expected;
    };
    // A single bad unit empties the whole string, not just its own part. In the lone low surrogate
    // case, the valid "ab" and "c" around it are lost too, and an embedded zero is kept as an
    // ordinary character.
    const std::vector<Case> cases = {
        {"empty", u"", ""},
        {"ASCII", u"--verbose", "--verbose"},
        {"two-byte", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"three-byte", u"\u0939\u093f\u0902", "\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"embedded zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)), ""},
        {"lone low surrogate inside text", u"ab" + std::u16string(1, char16_t(0xDE00)) + u"c", ""},
        {"high surrogate at the end", u"abc" + std::u16string(1, char16_t(0xD83D)), ""},
        {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.input), c.expected);
    }
    // A null pointer is accepted and converts to an empty string rather than being read.
    EXPECT_EQ(WideToUtf8(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(WideToUtf8(u"data"), "data");
}

TEST(CommandLineTest, PassesTheArgumentsAfterTheProgramNameInOrder) {
    // The first entry is the program name and is dropped. The lone low surrogate becomes an empty
    // string where it stands, so later arguments keep their positions, and a truly empty last
    // argument is kept as well.
    const std::vector<std::u16string> argv = {
        u"quizharbor.exe", u"--first", std::u16string(1, char16_t(0xDC00)), u"z\u00fcrich", u""};
    EXPECT_EQ(ConvertArguments(argv),
              (std::vector<std::string>{"--first", "", "z\xc3\xbcrich", ""}));
    // A list holding only the program name, or nothing at all, both give no arguments.
    EXPECT_TRUE(ConvertArguments({u"quizharbor.exe"}).empty());
    EXPECT_TRUE(ConvertArguments({}).empty());
}

#if !defined(_WIN32)
// Outside Windows, arguments arrive as raw bytes and must already be well-formed UTF-8. The count
// of 10 covers the program name plus nine arguments, and nine results are expected.
TEST(CommandLineTest, BytesThatAreNotUtf8BecomeEmpty) {
    const char* argv[] = {"quizharbor",
                          "plain",
                          "\xc3\xa9",          // valid two-byte
                          "\xf0\x9f\x98\x80",  // valid four-byte
                          "\xc3",              // cut short
                          "\xc0\xaf",          // overlong
                          "\xed\xa0\x80",      // an encoded surrogate
                          "\xf4\x90\x80\x80",  // above U+10FFFF
                          "\xff",              // never valid
                          "ok\x80"};           // stray continuation byte
    // Only the first three arguments pass. Every malformed kind gives an empty entry, including
    // "ok" followed by a stray byte, so a valid prefix is not kept.
    EXPECT_EQ(CollectCommandLineArguments(10, argv),
              (std::vector<std::string>{"plain", "\xc3\xa9", "\xf0\x9f\x98\x80", "", "", "", "", "",
                                        ""}));
}
#endif

TEST(ScaleForDpiTest, ScalesOriginAndSizeByDpiOver96AndCutsFractions) {
    struct Case {
        unsigned dpi;
        Rect expected;
    };
    const std::vector<Case> cases = {
        {96, {10, 10, 1280, 720}},   {144, {15, 15, 1920, 1080}},
        {120, {12, 12, 1600, 900}},  {168, {17, 17, 2240, 1260}},  // 17.5 is cut to 17
        {192, {20, 20, 2560, 1440}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        // The origin and the size scale alike, each multiplied by dpi/96 with the fraction
        // dropped. At 120 dpi the factor is 1.25, so 10 becomes 12.5 and then 12, while 720
        // becomes exactly 900.
        EXPECT_EQ(ScaleForDpi({10, 10}, {1280, 720}, c.dpi), c.expected);
    }
}

}  // namespace
}  // namespace host
