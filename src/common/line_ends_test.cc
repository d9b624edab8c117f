/*
 * Checks the line-end rule against a table of short lines, each with its expected text size and
 * whether its ending may stay.
 */
#include "common/line_ends.h"

#include <gtest/gtest.h>

#include <string>

namespace velm {
namespace {

TEST(LineEnds, TheLastCrLfLfOrCrIsTheLineEndAndOnlyCrLfOrNoneIsKept) {
    struct Row {
        std::string line;
        size_t text;
        bool kept;
    };
    // In "\n\r" only the final CR is the line end: the LF before it counts as text, so the size is
    // 1, and a one-byte end is not kept.
    const Row rows[] = {
        {"ab\r\n", 2, true}, {"ab\n", 2, false},    {"ab\r", 2, false},  {"ab", 2, true},
        {"", 0, true},       {"\n", 0, false},      {"\r", 0, false},    {"\r\n", 0, true},
        {"a\rb", 3, true},   {"a\r\r\n", 2, true},  {"\n\n", 1, false},  {"\r\r", 1, false},
        {"\n\r", 1, false},  {"a\rb\n", 3, false},
    };
    for (const Row& r : rows) {
        const auto* p = reinterpret_cast<const unsigned char*>(r.line.data());
        EXPECT_EQ(r.text, line_text_size(p, r.line.size())) << r.line.size() << " bytes";
        EXPECT_EQ(r.kept, line_end_is_written_form(p, r.line.size())) << r.line.size() << " bytes";
    }
}

}  // namespace
}  // namespace velm
