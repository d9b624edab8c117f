#include "replace/whole_character_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/byte_classes.h"

namespace velm {
namespace {

const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(EndsInsideCharacter, TellsASourceWhoseWalkEndsOnALoneLeadByte) {
    const struct {
        std::string source;
        bool inside;
    } rows[] = {
        {"a", false},
        {"\x82", true},
        {"\x82\xa0", false},
        {"a\x82", true},
        {"\x82\x82", false},
        {"\x82\x82\x82", true},
        {"\xa0\x82", true},   // 0xA0 is a single byte: the 0x82 after it leads
        {"\x88\x40\xb1", false},
        {"\x82\r", false},     // a lead byte takes any byte along
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.inside, ends_inside_character(u(row.source), row.source.size())) << row.source;
}

}  // namespace
}  // namespace velm
