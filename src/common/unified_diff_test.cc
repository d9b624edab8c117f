#include "common/unified_diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace velm {
namespace {

/// Applies a unified diff without colour to the old lines, checking every
/// context and removed line against them on the way; the lines it gives.
std::vector<std::string> apply_diff(const std::vector<std::string>& old_lines, const std::string& diff)
{
    std::vector<std::string> out;
    const std::vector<std::string> rows = split_lines(diff);
    EXPECT_GE(rows.size(), 2u);
    size_t old_at = 0;
    std::string* last = nullptr;  // the last line put out, which a "\ No newline" may concern
    for (size_t r = 2; r < rows.size(); ++r) {
        const std::string& row = rows[r];
        const std::string body = row.substr(1, row.size() - 2);  // without the mark and the LF
        if (row[0] == '@') {
            unsigned long old_start = 0;
            EXPECT_EQ(1, std::sscanf(row.c_str(), "@@ -%lu", &old_start)) << row;
            size_t first = old_start == 0 ? 0 : old_start - 1;
            if (row.find(",0 ") != std::string::npos && row.find(",0 ") < row.find('+'))
                first = old_start;  // an empty old range names the line before
            EXPECT_LE(old_at, first);
            while (old_at < first)
                out.push_back(old_lines[old_at++]);
            last = nullptr;
        } else if (row == "\\ No newline at end of file\n") {
            EXPECT_TRUE(last != nullptr);
            if (last != nullptr && !last->empty() && last->back() == '\n')
                last->pop_back();
        } else if (row[0] == ' ' || row[0] == '-') {
            EXPECT_LT(old_at, old_lines.size()) << row;
            if (old_at >= old_lines.size())
                break;
            const std::string& line = old_lines[old_at++];
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            EXPECT_EQ(text, body) << row;
            if (row[0] == ' ') {
                out.push_back(line);
                last = &out.back();
            } else {
                last = nullptr;
            }
        } else if (row[0] == '+') {
            // The added lines of these tests all end with LF.
            out.push_back(body + "\n");
            last = &out.back();
        } else {
            ADD_FAILURE() << "unexpected row: " << row;
        }
    }
    while (old_at < old_lines.size())
        out.push_back(old_lines[old_at++]);
    return out;
}

size_t lcs_length(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = a.size(); i-- > 0;) {
        for (size_t j = b.size(); j-- > 0;)
            t[i][j] = a[i] == b[j] ? t[i + 1][j + 1] + 1 : std::max(t[i + 1][j], t[i][j + 1]);
    }
    return t[0][0];
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// Random texts over few distinct lines (so that many lines repeat), the new
// one an edit of the old: applying the diff to the old lines gives the new
// ones, and the lines it keeps are as many as a longest common subsequence.
TEST(UnifiedDiff, AppliedToTheOldLinesGivesTheNewAndKeepsTheMost)
{
    std::mt19937 random(12345);
    const char* const words[] = {"a\n", "b\n", "c\n", "d\n", "\xe6\x97\xa5\n", "\n"};
    for (int round = 0; round < 400; ++round) {
        std::vector<std::string> old_lines;
        const size_t n = random() % 30;
        for (size_t i = 0; i < n; ++i)
            old_lines.push_back(words[random() % 6]);
        std::vector<std::string> new_lines = old_lines;
        const size_t edits = random() % 8;
        for (size_t e = 0; e < edits; ++e) {
            const size_t at = new_lines.empty() ? 0 : random() % (new_lines.size() + 1);
            switch (random() % 3) {
            case 0:
                new_lines.insert(new_lines.begin() + static_cast<long>(at), words[random() % 6]);
                break;
            case 1:
                if (at < new_lines.size())
                    new_lines.erase(new_lines.begin() + static_cast<long>(at));
                break;
            default:
                if (at < new_lines.size())
                    new_lines[at] = words[random() % 6];
                break;
            }
        }
        const std::string old_text = joined(old_lines);
        const std::string new_text = joined(new_lines);
        const std::string diff = unified_diff(old_text, new_text, "old", "new");
        if (old_text == new_text) {
            EXPECT_EQ("", diff);
            continue;
        }
        ASSERT_EQ(0u, diff.rfind("--- old\n+++ new\n", 0)) << diff;
        EXPECT_EQ(new_lines, apply_diff(old_lines, diff)) << "round " << round << "\n" << diff;
        const auto kept = kept_lines(old_lines, new_lines);
        EXPECT_EQ(lcs_length(old_lines, new_lines), kept.size()) << "round " << round;
        for (size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(old_lines[kept[k].first], new_lines[kept[k].second]);
            if (k > 0) {
                EXPECT_LT(kept[k - 1].first, kept[k].first);
                EXPECT_LT(kept[k - 1].second, kept[k].second);
            }
        }
    }
}

TEST(UnifiedDiff, EmptyOldOrNewText)
{
    EXPECT_EQ("--- o\n+++ n\n@@ -0,0 +1,2 @@\n+a\n+b\n", unified_diff("", "a\nb\n", "o", "n"));
    EXPECT_EQ("--- o\n+++ n\n@@ -1 +0,0 @@\n-a\n", unified_diff("a\n", "", "o", "n"));
}

// Every line changed, with no line in common: the lines are set aside before
// the search, so a large text takes no longer than reading it.
TEST(UnifiedDiff, EveryLineChangedKeepsNone)
{
    std::vector<std::string> old_lines, new_lines;
    for (int i = 0; i < 200000; ++i) {
        old_lines.push_back("line " + std::to_string(i) + "\n");
        new_lines.push_back("line " + std::to_string(i) + "\r\n");
    }
    EXPECT_TRUE(kept_lines(old_lines, new_lines).empty());
}

TEST(UnifiedDiff, LineEndOnlyChangesAreNamedAndColoursWrapEachLine)
{
    DiffLook look;
    look.colour = true;
    look.shown = [](const std::string& text) { return "<" + text + ">"; };
    EXPECT_EQ("\033[1m--- o\033[0m\n\033[1m+++ n\033[0m\n\033[36m@@ -1,2 +1,2 @@\033[0m\n"
              "\033[31m-<a>\033[0m\n\\ line end LF\n"
              "\033[31m-<b>\033[0m\n"
              "\033[32m+<a>\033[0m\n\\ line end CR LF\n"
              "\033[32m+<c>\033[0m\n\\ No newline at end of file\n",
              unified_diff("a\nb\n", "a\r\nc", "o", "n", look));
}

}  // namespace
}  // namespace velm
