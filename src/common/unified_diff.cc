#include "common/unified_diff.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace velm {

namespace {

/// Lines of context around each change.
constexpr size_t kContext = 3;

/// The shortest path through the edit graph of a and b (Myers' greedy
/// algorithm): appends to kept the pairs of equal elements it keeps, in
/// order. Each step d remembers the furthest point of every diagonal it
/// reached, so the path can be walked back; that costs (D+1)^2 numbers for
/// D removed and added lines, few once the lines of one side only are set
/// aside.
void shortest_edit(const std::vector<size_t>& a, const std::vector<size_t>& b,
                   std::vector<std::pair<size_t, size_t>>& kept)
{
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    const long most = n + m;
    std::vector<long> v(static_cast<size_t>(2 * most + 3), 0);
    const long offset = most + 1;
    // trace[d] holds v over the diagonals -d..d after step d.
    std::vector<std::vector<long>> trace;
    long end_d = 0;
    for (long d = 0; d <= most; ++d) {
        bool reached = false;
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1]
                                                                                     : v[offset + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) {
                ++x;
                ++y;
            }
            v[offset + k] = x;
            if (x >= n && y >= m)
                reached = true;
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        if (reached) {
            end_d = d;
            break;
        }
    }
    std::vector<std::pair<size_t, size_t>> backwards;
    long x = n;
    long y = m;
    for (long d = end_d; d > 0; --d) {
        const std::vector<long>& before = trace[static_cast<size_t>(d - 1)];
        const long k = x - y;
        // before[i] is diagonal i - (d - 1).
        auto at = [&](long diagonal) { return before[static_cast<size_t>(diagonal + d - 1)]; };
        const long previous_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const long previous_x = at(previous_k);
        const long previous_y = previous_x - previous_k;
        while (x > previous_x && y > previous_y) {
            --x;
            --y;
            backwards.emplace_back(static_cast<size_t>(x), static_cast<size_t>(y));
        }
        x = previous_x;
        y = previous_y;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        backwards.emplace_back(static_cast<size_t>(x), static_cast<size_t>(y));
    }
    kept.insert(kept.end(), backwards.rbegin(), backwards.rend());
}

enum class LineEnd { kNone, kLf, kCrLf };

LineEnd end_of(const std::string& line)
{
    if (line.empty() || line.back() != '\n')
        return LineEnd::kNone;
    return line.size() >= 2 && line[line.size() - 2] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
}

std::string text_of(const std::string& line)
{
    switch (end_of(line)) {
    case LineEnd::kCrLf:
        return line.substr(0, line.size() - 2);
    case LineEnd::kLf:
        return line.substr(0, line.size() - 1);
    case LineEnd::kNone:
        break;
    }
    return line;
}

/// A run of removed and added lines between two kept ones.
struct Change {
    size_t old_start, old_end, new_start, new_end;
};

/// "a,b" of a hunk line: the first line and the count, the count left out
/// when it is 1, and for no lines the line before them.
std::string range(size_t low, size_t high)
{
    const size_t count = high - low;
    if (count == 1)
        return std::to_string(low + 1);
    return std::to_string(count == 0 ? low : low + 1) + "," + std::to_string(count);
}

class DiffWriter {
public:
    DiffWriter(const DiffLook& look, std::string& out) : look_(look), out_(out) {}

    void header(const char* mark, const std::string& name)
    {
        begin("1");
        out_ += mark;
        out_ += name;
        end();
    }
    void hunk(const std::string& text)
    {
        begin("36");
        out_ += text;
        end();
    }
    /// A line of the hunk; with annotate, its line end is named after it.
    void line(char mark, const std::string& line, bool annotate)
    {
        const char* colour = mark == '-' ? "31" : mark == '+' ? "32" : nullptr;
        if (colour != nullptr)
            begin(colour);
        out_ += mark;
        const std::string text = text_of(line);
        out_ += look_.shown ? look_.shown(text) : text;
        if (colour != nullptr)
            end();
        else
            out_ += '\n';
        const LineEnd line_end = end_of(line);
        if (line_end == LineEnd::kNone)
            out_ += "\\ No newline at end of file\n";
        else if (annotate)
            out_ += line_end == LineEnd::kCrLf ? "\\ line end CR LF\n" : "\\ line end LF\n";
    }

private:
    void begin(const char* colour)
    {
        if (look_.colour)
            out_ += std::string("\033[") + colour + "m";
    }
    void end()
    {
        if (look_.colour)
            out_ += "\033[0m";
        out_ += '\n';
    }

    const DiffLook& look_;
    std::string& out_;
};

}  // namespace

std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.emplace_back(text, at, end - at);
        at = end;
    }
    return lines;
}

std::vector<std::pair<size_t, size_t>> kept_lines(const std::vector<std::string>& old_lines,
                                                  const std::vector<std::string>& new_lines)
{
    const size_t n = old_lines.size();
    const size_t m = new_lines.size();
    size_t prefix = 0;
    while (prefix < n && prefix < m && old_lines[prefix] == new_lines[prefix])
        ++prefix;
    size_t suffix = 0;
    while (suffix < n - prefix && suffix < m - prefix && old_lines[n - 1 - suffix] == new_lines[m - 1 - suffix])
        ++suffix;

    std::vector<std::pair<size_t, size_t>> kept;
    for (size_t i = 0; i < prefix; ++i)
        kept.emplace_back(i, i);

    // Each distinct line of the middles gets a number; a line that only one
    // side holds can be kept by no diff and is set aside.
    std::unordered_map<std::string_view, size_t> numbers;
    std::vector<unsigned char> sides;  // bit 1: in the old middle, bit 2: in the new
    auto number = [&](const std::string& line, unsigned char side) {
        const auto found = numbers.emplace(std::string_view(line), numbers.size());
        if (found.second)
            sides.push_back(0);
        sides[found.first->second] |= side;
        return found.first->second;
    };
    std::vector<size_t> old_numbers, new_numbers;
    for (size_t i = prefix; i < n - suffix; ++i)
        old_numbers.push_back(number(old_lines[i], 1));
    for (size_t j = prefix; j < m - suffix; ++j)
        new_numbers.push_back(number(new_lines[j], 2));
    std::vector<size_t> a, b, a_index, b_index;
    for (size_t i = 0; i < old_numbers.size(); ++i) {
        if (sides[old_numbers[i]] == 3) {
            a.push_back(old_numbers[i]);
            a_index.push_back(prefix + i);
        }
    }
    for (size_t j = 0; j < new_numbers.size(); ++j) {
        if (sides[new_numbers[j]] == 3) {
            b.push_back(new_numbers[j]);
            b_index.push_back(prefix + j);
        }
    }
    std::vector<std::pair<size_t, size_t>> middle;
    if (!a.empty() && !b.empty())
        shortest_edit(a, b, middle);
    for (const auto& pair : middle)
        kept.emplace_back(a_index[pair.first], b_index[pair.second]);

    for (size_t i = suffix; i > 0; --i)
        kept.emplace_back(n - i, m - i);
    return kept;
}

std::string unified_diff(const std::string& old_text, const std::string& new_text, const std::string& old_name,
                         const std::string& new_name, const DiffLook& look)
{
    std::string out;
    if (old_text == new_text)
        return out;
    const std::vector<std::string> old_lines = split_lines(old_text);
    const std::vector<std::string> new_lines = split_lines(new_text);
    std::vector<std::pair<size_t, size_t>> kept = kept_lines(old_lines, new_lines);
    kept.emplace_back(old_lines.size(), new_lines.size());  // the end closes the last change

    std::vector<Change> changes;
    size_t old_at = 0, new_at = 0;
    for (const auto& pair : kept) {
        if (pair.first != old_at || pair.second != new_at)
            changes.push_back({old_at, pair.first, new_at, pair.second});
        old_at = pair.first + 1;
        new_at = pair.second + 1;
    }

    DiffWriter writer(look, out);
    writer.header("--- ", old_name);
    writer.header("+++ ", new_name);
    for (size_t first = 0; first < changes.size();) {
        // Changes at most twice the context apart share a hunk.
        size_t last = first;
        while (last + 1 < changes.size() && changes[last + 1].old_start - changes[last].old_end <= 2 * kContext)
            ++last;
        const size_t old_low = changes[first].old_start - std::min(kContext, changes[first].old_start);
        const size_t new_low = changes[first].new_start - (changes[first].old_start - old_low);
        const size_t old_high = std::min(old_lines.size(), changes[last].old_end + kContext);
        const size_t new_high = changes[last].new_end + (old_high - changes[last].old_end);
        writer.hunk("@@ -" + range(old_low, old_high) + " +" + range(new_low, new_high) + " @@");
        size_t at = old_low;
        for (size_t c = first; c <= last; ++c) {
            const Change& change = changes[c];
            for (; at < change.old_start; ++at)
                writer.line(' ', old_lines[at], false);
            const size_t removed = change.old_end - change.old_start;
            const size_t added = change.new_end - change.new_start;
            // The i-th removed and i-th added line: the same text with
            // another line end is named so.
            auto only_line_end = [&](size_t i) {
                if (i >= removed || i >= added)
                    return false;
                const std::string& before = old_lines[change.old_start + i];
                const std::string& after = new_lines[change.new_start + i];
                return end_of(before) != end_of(after) && text_of(before) == text_of(after);
            };
            for (size_t i = 0; i < removed; ++i)
                writer.line('-', old_lines[change.old_start + i], only_line_end(i));
            for (size_t i = 0; i < added; ++i)
                writer.line('+', new_lines[change.new_start + i], only_line_end(i));
            at = change.old_end;
        }
        for (; at < old_high; ++at)
            writer.line(' ', old_lines[at], false);
        first = last + 1;
    }
    return out;
}

}  // namespace velm
