#include "filters/half_width_kana.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/reference_models.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::Case;
using test::hex;
using test::run_filter;

TEST(HalfWidthKana, EveryByteAloneAndWithEachMark) {
    // Every half-width byte 0xA1-0xDF, alone, then followed by the voiced
    // and by the semi-voiced mark: the one character where JIS X 0208 has
    // it, else the character and the mark on its own (as shown in UTF-8).
    const Case cases[] = {
        {"\xa1", "\x81\x42"},  // 。
        {"\xa1\xde", "\x81\x42\x81\x4a"},  // 。゛
        {"\xa1\xdf", "\x81\x42\x81\x4b"},  // 。゜
        {"\xa2", "\x81\x75"},  // 「
        {"\xa2\xde", "\x81\x75\x81\x4a"},  // 「゛
        {"\xa2\xdf", "\x81\x75\x81\x4b"},  // 「゜
        {"\xa3", "\x81\x76"},  // 」
        {"\xa3\xde", "\x81\x76\x81\x4a"},  // 」゛
        {"\xa3\xdf", "\x81\x76\x81\x4b"},  // 」゜
        {"\xa4", "\x81\x41"},  // 、
        {"\xa4\xde", "\x81\x41\x81\x4a"},  // 、゛
        {"\xa4\xdf", "\x81\x41\x81\x4b"},  // 、゜
        {"\xa5", "\x81\x45"},  // ・
        {"\xa5\xde", "\x81\x45\x81\x4a"},  // ・゛
        {"\xa5\xdf", "\x81\x45\x81\x4b"},  // ・゜
        {"\xa6", "\x83\x92"},  // ヲ
        {"\xa6\xde", "\x83\x92\x81\x4a"},  // ヲ゛
        {"\xa6\xdf", "\x83\x92\x81\x4b"},  // ヲ゜
        {"\xa7", "\x83\x40"},  // ァ
        {"\xa7\xde", "\x83\x40\x81\x4a"},  // ァ゛
        {"\xa7\xdf", "\x83\x40\x81\x4b"},  // ァ゜
        {"\xa8", "\x83\x42"},  // ィ
        {"\xa8\xde", "\x83\x42\x81\x4a"},  // ィ゛
        {"\xa8\xdf", "\x83\x42\x81\x4b"},  // ィ゜
        {"\xa9", "\x83\x44"},  // ゥ
        {"\xa9\xde", "\x83\x44\x81\x4a"},  // ゥ゛
        {"\xa9\xdf", "\x83\x44\x81\x4b"},  // ゥ゜
        {"\xaa", "\x83\x46"},  // ェ
        {"\xaa\xde", "\x83\x46\x81\x4a"},  // ェ゛
        {"\xaa\xdf", "\x83\x46\x81\x4b"},  // ェ゜
        {"\xab", "\x83\x48"},  // ォ
        {"\xab\xde", "\x83\x48\x81\x4a"},  // ォ゛
        {"\xab\xdf", "\x83\x48\x81\x4b"},  // ォ゜
        {"\xac", "\x83\x83"},  // ャ
        {"\xac\xde", "\x83\x83\x81\x4a"},  // ャ゛
        {"\xac\xdf", "\x83\x83\x81\x4b"},  // ャ゜
        {"\xad", "\x83\x85"},  // ュ
        {"\xad\xde", "\x83\x85\x81\x4a"},  // ュ゛
        {"\xad\xdf", "\x83\x85\x81\x4b"},  // ュ゜
        {"\xae", "\x83\x87"},  // ョ
        {"\xae\xde", "\x83\x87\x81\x4a"},  // ョ゛
        {"\xae\xdf", "\x83\x87\x81\x4b"},  // ョ゜
        {"\xaf", "\x83\x62"},  // ッ
        {"\xaf\xde", "\x83\x62\x81\x4a"},  // ッ゛
        {"\xaf\xdf", "\x83\x62\x81\x4b"},  // ッ゜
        {"\xb0", "\x81\x5b"},  // ー
        {"\xb0\xde", "\x81\x5b\x81\x4a"},  // ー゛
        {"\xb0\xdf", "\x81\x5b\x81\x4b"},  // ー゜
        {"\xb1", "\x83\x41"},  // ア
        {"\xb1\xde", "\x83\x41\x81\x4a"},  // ア゛
        {"\xb1\xdf", "\x83\x41\x81\x4b"},  // ア゜
        {"\xb2", "\x83\x43"},  // イ
        {"\xb2\xde", "\x83\x43\x81\x4a"},  // イ゛
        {"\xb2\xdf", "\x83\x43\x81\x4b"},  // イ゜
        {"\xb3", "\x83\x45"},  // ウ
        {"\xb3\xde", "\x83\x94"},  // ヴ
        {"\xb3\xdf", "\x83\x45\x81\x4b"},  // ウ゜
        {"\xb4", "\x83\x47"},  // エ
        {"\xb4\xde", "\x83\x47\x81\x4a"},  // エ゛
        {"\xb4\xdf", "\x83\x47\x81\x4b"},  // エ゜
        {"\xb5", "\x83\x49"},  // オ
        {"\xb5\xde", "\x83\x49\x81\x4a"},  // オ゛
        {"\xb5\xdf", "\x83\x49\x81\x4b"},  // オ゜
        {"\xb6", "\x83\x4a"},  // カ
        {"\xb6\xde", "\x83\x4b"},  // ガ
        {"\xb6\xdf", "\x83\x4a\x81\x4b"},  // カ゜
        {"\xb7", "\x83\x4c"},  // キ
        {"\xb7\xde", "\x83\x4d"},  // ギ
        {"\xb7\xdf", "\x83\x4c\x81\x4b"},  // キ゜
        {"\xb8", "\x83\x4e"},  // ク
        {"\xb8\xde", "\x83\x4f"},  // グ
        {"\xb8\xdf", "\x83\x4e\x81\x4b"},  // ク゜
        {"\xb9", "\x83\x50"},  // ケ
        {"\xb9\xde", "\x83\x51"},  // ゲ
        {"\xb9\xdf", "\x83\x50\x81\x4b"},  // ケ゜
        {"\xba", "\x83\x52"},  // コ
        {"\xba\xde", "\x83\x53"},  // ゴ
        {"\xba\xdf", "\x83\x52\x81\x4b"},  // コ゜
        {"\xbb", "\x83\x54"},  // サ
        {"\xbb\xde", "\x83\x55"},  // ザ
        {"\xbb\xdf", "\x83\x54\x81\x4b"},  // サ゜
        {"\xbc", "\x83\x56"},  // シ
        {"\xbc\xde", "\x83\x57"},  // ジ
        {"\xbc\xdf", "\x83\x56\x81\x4b"},  // シ゜
        {"\xbd", "\x83\x58"},  // ス
        {"\xbd\xde", "\x83\x59"},  // ズ
        {"\xbd\xdf", "\x83\x58\x81\x4b"},  // ス゜
        {"\xbe", "\x83\x5a"},  // セ
        {"\xbe\xde", "\x83\x5b"},  // ゼ
        {"\xbe\xdf", "\x83\x5a\x81\x4b"},  // セ゜
        {"\xbf", "\x83\x5c"},  // ソ
        {"\xbf\xde", "\x83\x5d"},  // ゾ
        {"\xbf\xdf", "\x83\x5c\x81\x4b"},  // ソ゜
        {"\xc0", "\x83\x5e"},  // タ
        {"\xc0\xde", "\x83\x5f"},  // ダ
        {"\xc0\xdf", "\x83\x5e\x81\x4b"},  // タ゜
        {"\xc1", "\x83\x60"},  // チ
        {"\xc1\xde", "\x83\x61"},  // ヂ
        {"\xc1\xdf", "\x83\x60\x81\x4b"},  // チ゜
        {"\xc2", "\x83\x63"},  // ツ
        {"\xc2\xde", "\x83\x64"},  // ヅ
        {"\xc2\xdf", "\x83\x63\x81\x4b"},  // ツ゜
        {"\xc3", "\x83\x65"},  // テ
        {"\xc3\xde", "\x83\x66"},  // デ
        {"\xc3\xdf", "\x83\x65\x81\x4b"},  // テ゜
        {"\xc4", "\x83\x67"},  // ト
        {"\xc4\xde", "\x83\x68"},  // ド
        {"\xc4\xdf", "\x83\x67\x81\x4b"},  // ト゜
        {"\xc5", "\x83\x69"},  // ナ
        {"\xc5\xde", "\x83\x69\x81\x4a"},  // ナ゛
        {"\xc5\xdf", "\x83\x69\x81\x4b"},  // ナ゜
        {"\xc6", "\x83\x6a"},  // ニ
        {"\xc6\xde", "\x83\x6a\x81\x4a"},  // ニ゛
        {"\xc6\xdf", "\x83\x6a\x81\x4b"},  // ニ゜
        {"\xc7", "\x83\x6b"},  // ヌ
        {"\xc7\xde", "\x83\x6b\x81\x4a"},  // ヌ゛
        {"\xc7\xdf", "\x83\x6b\x81\x4b"},  // ヌ゜
        {"\xc8", "\x83\x6c"},  // ネ
        {"\xc8\xde", "\x83\x6c\x81\x4a"},  // ネ゛
        {"\xc8\xdf", "\x83\x6c\x81\x4b"},  // ネ゜
        {"\xc9", "\x83\x6d"},  // ノ
        {"\xc9\xde", "\x83\x6d\x81\x4a"},  // ノ゛
        {"\xc9\xdf", "\x83\x6d\x81\x4b"},  // ノ゜
        {"\xca", "\x83\x6e"},  // ハ
        {"\xca\xde", "\x83\x6f"},  // バ
        {"\xca\xdf", "\x83\x70"},  // パ
        {"\xcb", "\x83\x71"},  // ヒ
        {"\xcb\xde", "\x83\x72"},  // ビ
        {"\xcb\xdf", "\x83\x73"},  // ピ
        {"\xcc", "\x83\x74"},  // フ
        {"\xcc\xde", "\x83\x75"},  // ブ
        {"\xcc\xdf", "\x83\x76"},  // プ
        {"\xcd", "\x83\x77"},  // ヘ
        {"\xcd\xde", "\x83\x78"},  // ベ
        {"\xcd\xdf", "\x83\x79"},  // ペ
        {"\xce", "\x83\x7a"},  // ホ
        {"\xce\xde", "\x83\x7b"},  // ボ
        {"\xce\xdf", "\x83\x7c"},  // ポ
        {"\xcf", "\x83\x7d"},  // マ
        {"\xcf\xde", "\x83\x7d\x81\x4a"},  // マ゛
        {"\xcf\xdf", "\x83\x7d\x81\x4b"},  // マ゜
        {"\xd0", "\x83\x7e"},  // ミ
        {"\xd0\xde", "\x83\x7e\x81\x4a"},  // ミ゛
        {"\xd0\xdf", "\x83\x7e\x81\x4b"},  // ミ゜
        {"\xd1", "\x83\x80"},  // ム
        {"\xd1\xde", "\x83\x80\x81\x4a"},  // ム゛
        {"\xd1\xdf", "\x83\x80\x81\x4b"},  // ム゜
        {"\xd2", "\x83\x81"},  // メ
        {"\xd2\xde", "\x83\x81\x81\x4a"},  // メ゛
        {"\xd2\xdf", "\x83\x81\x81\x4b"},  // メ゜
        {"\xd3", "\x83\x82"},  // モ
        {"\xd3\xde", "\x83\x82\x81\x4a"},  // モ゛
        {"\xd3\xdf", "\x83\x82\x81\x4b"},  // モ゜
        {"\xd4", "\x83\x84"},  // ヤ
        {"\xd4\xde", "\x83\x84\x81\x4a"},  // ヤ゛
        {"\xd4\xdf", "\x83\x84\x81\x4b"},  // ヤ゜
        {"\xd5", "\x83\x86"},  // ユ
        {"\xd5\xde", "\x83\x86\x81\x4a"},  // ユ゛
        {"\xd5\xdf", "\x83\x86\x81\x4b"},  // ユ゜
        {"\xd6", "\x83\x88"},  // ヨ
        {"\xd6\xde", "\x83\x88\x81\x4a"},  // ヨ゛
        {"\xd6\xdf", "\x83\x88\x81\x4b"},  // ヨ゜
        {"\xd7", "\x83\x89"},  // ラ
        {"\xd7\xde", "\x83\x89\x81\x4a"},  // ラ゛
        {"\xd7\xdf", "\x83\x89\x81\x4b"},  // ラ゜
        {"\xd8", "\x83\x8a"},  // リ
        {"\xd8\xde", "\x83\x8a\x81\x4a"},  // リ゛
        {"\xd8\xdf", "\x83\x8a\x81\x4b"},  // リ゜
        {"\xd9", "\x83\x8b"},  // ル
        {"\xd9\xde", "\x83\x8b\x81\x4a"},  // ル゛
        {"\xd9\xdf", "\x83\x8b\x81\x4b"},  // ル゜
        {"\xda", "\x83\x8c"},  // レ
        {"\xda\xde", "\x83\x8c\x81\x4a"},  // レ゛
        {"\xda\xdf", "\x83\x8c\x81\x4b"},  // レ゜
        {"\xdb", "\x83\x8d"},  // ロ
        {"\xdb\xde", "\x83\x8d\x81\x4a"},  // ロ゛
        {"\xdb\xdf", "\x83\x8d\x81\x4b"},  // ロ゜
        {"\xdc", "\x83\x8f"},  // ワ
        {"\xdc\xde", "\x83\x8f\x81\x4a"},  // ワ゛
        {"\xdc\xdf", "\x83\x8f\x81\x4b"},  // ワ゜
        {"\xdd", "\x83\x93"},  // ン
        {"\xdd\xde", "\x83\x93\x81\x4a"},  // ン゛
        {"\xdd\xdf", "\x83\x93\x81\x4b"},  // ン゜
        {"\xde", "\x81\x4a"},  // ゛
        {"\xde\xde", "\x81\x4a\x81\x4a"},  // ゛゛
        {"\xde\xdf", "\x81\x4a\x81\x4b"},  // ゛゜
        {"\xdf", "\x81\x4b"},  // ゜
        {"\xdf\xde", "\x81\x4b\x81\x4a"},  // ゜゛
        {"\xdf\xdf", "\x81\x4b\x81\x4b"},  // ゜゜
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(c.expected), hex(run_filter(half_width_kana_to_full, c.input))) << hex(c.input);
        // The same within a line, between ASCII and a double-byte character.
        const std::string input = std::string("a") + c.input + "\x82\xa0\r\n";
        const std::string expected = std::string("a") + c.expected + "\x82\xa0\r\n";
        EXPECT_EQ(hex(expected), hex(run_filter(half_width_kana_to_full, input))) << hex(input);
    }
}

TEST(HalfWidthKana, WalksTheLineInShiftJisCharacters) {
    const Case cases[] = {
        {"\x82\xa2", "\x82\xa2"},                          // 0xA2 is the second byte of い
        {"\x82\xa2\xb1", "\x82\xa2\x83\x41"},              // い then ｱ
        {"\x81\xde", "\x81\xde"},                          // 0xDE as a second byte is no mark
        {"\xb6\x81\xde", "\x83\x4a\x81\xde"},              // nor does it join
        {"\x88\x88\xb1", "\x88\x88\x83\x41"},              // a lead-range second byte ends its character
        {"\x88\x88\x88\xb1", "\x88\x88\x88\xb1"},          // ... and the next 0x88 leads again
        {"\xe0\xb6\xb6\xde", "\xe0\xb6\x83\x4b"},          // ｶ as a second byte, then ｶﾞ
        {"\xb1\x82", "\x83\x41\x82"},                      // a lead byte that ends the line
        {"\x82", "\x82"},
        {"\xb6\xde\xde", "\x83\x4b\x81\x4a"},              // ｶﾞﾞ: the second mark joins nothing
        {"\xde\xb6", "\x81\x4a\x83\x4a"},                  // a mark before the kana
        {"\xdc\xde\xdf", "\x83\x8f\x81\x4a\x81\x4b"},      // ﾜﾞﾟ
        {"\xb3\xde\r\n", "\x83\x94\r\n"},                  // ｳﾞ gives ヴ; the line end stays
        {"\xb6\r\xde", "\x83\x4a\r\x81\x4a"},              // a CR between is no joining
        {std::string("\xb1\0\xb2", 3), std::string("\x83\x41\0\x83\x43", 5)},  // NUL is a byte
        {"\xa0\xe0", "\xa0\xe0"},                          // the bytes just outside the range
        {"abc\r\n", "abc\r\n"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.expected), hex(run_filter(half_width_kana_to_full, c.input))) << hex(c.input);
}

TEST(HalfWidthKana, EqualsItsModelOnRandomLines) {
    std::mt19937 random(39);
    const unsigned char alphabet[] = {0x81, 0x82, 0x83, 0x88, 0x9f, 0xe0, 0xfc, 0xa0, 0xa1, 0xb3, 0xb6,
                                      0xca, 0xdc, 0xde, 0xdf, 0xe0, 'a', '\r', '\n', 0x40};
    for (int round = 0; round < 20000; ++round) {
        std::string line(random() % 24, 'a');
        for (char& c : line)
            c = static_cast<char>(alphabet[random() % sizeof alphabet]);
        EXPECT_EQ(hex(reference::half_width_kana(line).bytes), hex(run_filter(half_width_kana_to_full, line)))
            << hex(line);
    }
}

}  // namespace
}  // namespace velm
