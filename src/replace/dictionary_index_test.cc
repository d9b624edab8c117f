#include "replace/dictionary_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/filter_settings.h"
#include "support/test_support.h"

namespace velm {
namespace {

/// Every entry a search tells of, as "entry@end", in the order told; when
/// told to, it takes a source once and refuses it after that ("~").
struct Recorder {
    const DictionaryIndex& index;
    bool once = false;
    std::vector<bool> taken;
    std::string told;

    bool found(uint32_t source, size_t end)
    {
        if (once) {
            taken.resize(index.states.size());
            if (taken[source]) {
                told += "~ ";
                return false;
            }
            taken[source] = true;
        }
        for (uint32_t e = index.first_entry[source]; e != DictionaryIndex::kNone; e = index.next_same[e])
            told += std::to_string(e) + "@" + std::to_string(end) + " ";
        return true;
    }
};

std::string search(const DictionaryIndex& index, const std::string& text, bool once = false,
                   int64_t limit = DictionaryIndex::kNoLimit)
{
    Recorder recorder{index, once, {}, {}};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t state = 0;
    const DictionaryIndex::Searched searched = index.search(p, p + text.size(), limit, state, recorder);
    return recorder.told + "| " + std::to_string(searched.at - p) + (searched.stopped ? " stopped" : "");
}

TEST(DictionaryIndex, SearchTellsEachEntryWithTheEndOfItsSource) {
    // Entries 0 and 3 share a source; 2 is a suffix of 1; 4 gives its source
    // back and is never looked for; 5 is a double-byte character.
    DictionaryIndex index;
    index.build({{"ab", "x"}, {"cab", "y"}, {"b", "z"}, {"ab", "w"}, {"c", "c"}, {"\x82\xa0", "k"}});
    const struct {
        const char* what;
        std::string text;
        bool once;
        int64_t limit;
        std::string expected;
    } rows[] = {
        {"longest first, equal sources in file order", "cab", false, DictionaryIndex::kNoLimit,
         "1@3 0@3 3@3 2@3 | 3"},
        {"every place", "abab", false, DictionaryIndex::kNoLimit, "0@2 3@2 2@2 0@4 3@4 2@4 | 4"},
        {"a sink that took a source stops its chain", "abab", true, DictionaryIndex::kNoLimit,
         "0@2 3@2 2@2 ~ | 4"},
        {"whole characters only: 0x82 0x61 is one", "\x82" "ab", false, DictionaryIndex::kNoLimit, "2@3 | 3"},
        {"a double-byte source", "a\x82\xa0", false, DictionaryIndex::kNoLimit, "5@3 | 3"},
        // Stopped as soon as nothing still to be found could begin before the
        // limit: at once past its byte, or behind an occurrence under way.
        {"stops past the limit", "xxabxxab", false, 1, "| 1 stopped"},
        {"goes on while an occurrence may begin before it", "xabxxab", false, 2, "0@3 3@3 2@3 | 4 stopped"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(r.expected, search(index, r.text, r.once, r.limit)) << r.what;
}

TEST(DictionaryIndex, ASearchGoesOnFromPartToPart) {
    // A line given in two parts finds what stands across them, its end
    // counted from the second part's start.
    DictionaryIndex index;
    index.build({{"abcd", "x"}});
    Recorder recorder{index, false, {}, {}};
    const std::string text = "xxabcdxx";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    uint32_t state = 0;
    index.search(p, p + 3, DictionaryIndex::kNoLimit, state, recorder);
    EXPECT_EQ("", recorder.told);
    index.search(p + 3, p + text.size(), DictionaryIndex::kNoLimit, state, recorder);
    EXPECT_EQ("0@3 ", recorder.told);
}

}  // namespace
}  // namespace velm
