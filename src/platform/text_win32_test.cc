#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/texts.h"
#include "support/test_support.h"

namespace velm {
namespace platform {
namespace {

using test::hex;

TEST(ToWide, ShiftJisBecomesUtf16AndNoShiftJisIsRefused) {
    struct Row {
        std::string sjis;
        std::wstring wide;
    };
    const Row rows[] = {
        {"", L""},
        {"abc.txt", L"abc.txt"},
        {"\x83\x41", L"\u30a2"},          // ア
        {"\x95\x5c\\x", L"\u8868\\x"},    // 表: its second byte is 0x5C
        {"\x81\x40", L"\u3000"},          // the full-width space
        {"\xb1", L"\uff71"},              // half-width katakana
    };
    for (const Row& row : rows) {
        std::wstring wide;
        EXPECT_TRUE(to_wide(row.sjis, wide)) << hex(row.sjis);
        EXPECT_EQ(row.wide, wide) << hex(row.sjis);
    }
    // A lone lead byte, and a lead byte with a byte that cannot follow it.
    for (const std::string& bad : {std::string("a\x83"), std::string("\x83\x20")}) {
        std::wstring wide = L"kept?";
        EXPECT_FALSE(to_wide(bad, wide)) << hex(bad);
        EXPECT_EQ(L"", wide) << hex(bad);
    }
}

TEST(ToSjis, OnlyAnExactFormCounts) {
    std::string sjis;
    EXPECT_TRUE(to_sjis(L"\u8868\u793a.txt", sjis));
    EXPECT_EQ(hex("\x95\x5c\x8e\xa6.txt"), hex(sjis));
    // No Shift-JIS form: é (best fit would make it e), an emoji, a lone
    // surrogate.
    for (const std::wstring& bad : {std::wstring(L"caf\u00e9"), std::wstring(L"\U0001F600"), std::wstring(1, 0xD800)}) {
        sjis = "kept?";
        EXPECT_FALSE(to_sjis(bad, sjis));
        EXPECT_EQ("", sjis);
    }
}

// What a console shows of the program's Japanese texts is their UTF-16: every
// one of them converts, and back again to the same bytes.
TEST(ToWide, EveryFixedTextConvertsBothWays) {
    std::vector<const char*> texts(kUsageTexts, kUsageTexts + kUsageTextCount);
    texts.push_back(kInputOpenFailedText);
    texts.push_back(kOutputOpenFailedText);
    for (const char* text : texts) {
        std::wstring wide;
        std::string back;
        ASSERT_TRUE(to_wide(text, wide)) << hex(text);
        ASSERT_TRUE(to_sjis(wide, back)) << hex(text);
        EXPECT_EQ(hex(text), hex(back));
    }
    std::wstring wide;
    ASSERT_TRUE(to_wide(kInputOpenFailedText, wide));
    EXPECT_EQ(L"\n\u5165\u529b\u30d5\u30a1\u30a4\u30eb\uff1a\u305d\u3093\u306a\u30d5\u30a1\u30a4\u30eb\u77e5\u3089\u306a\u3044\u3088\n",
              wide);
}

TEST(SplitCommandLine, MicrosoftRules) {
    struct Row {
        std::wstring line;
        std::vector<std::wstring> args;
    };
    const Row rows[] = {
        {L"velm.exe", {L"velm.exe"}},
        {L"velm -e  *.txt", {L"velm", L"-e", L"*.txt"}},
        {L"\"C:\\Program Files\\velm.exe\" a", {L"C:\\Program Files\\velm.exe", L"a"}},
        {L"C:\\dir\\velm.exe \"a b\"\tc", {L"C:\\dir\\velm.exe", L"a b", L"c"}},
        {L"v C:\\dir\\ a\\\\b", {L"v", L"C:\\dir\\", L"a\\\\b"}},
        {L"v a\\\"b", {L"v", L"a\"b"}},               // 2n+1 backslashes: a quote
        {L"v \"a\\\\\" b", {L"v", L"a\\", L"b"}},      // 2n: half of them, then the quote
        {L"v \"a\"\"b\" c", {L"v", L"a\"b", L"c"}},     // "" inside quotes
        {L"v \"\" x", {L"v", L"", L"x"}},              // an empty argument
        {L"v \"a b", {L"v", L"a b"}},                  // an open quote runs to the end
        {L"v -x \"\\x1b\" \" \"", {L"v", L"-x", L"\\x1b", L" "}},
        {L"v   ", {L"v"}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.args, split_command_line(row.line));
}

}  // namespace
}  // namespace platform
}  // namespace velm
