#include "common/unified_diff.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace velm {

namespace {

/// Lines of context around each change.
constexpr size_t kContext = 3;

/// The pairs of equal elements that a shortest path through the edit graph
/// of a and b keeps (Myers' algorithm, in linear space): the path's middle
/// snake is found from both ends at once, and the two halves around it are
/// solved the same way. Time grows with the lines times the removed and
/// added ones, memory with the lines alone.
class ShortestEdit {
public:
    ShortestEdit(const std::vector<size_t>& a, const std::vector<size_t>& b,
                 std::vector<std::pair<size_t, size_t>>& kept)
        : a_(a), b_(b), kept_(kept)
    {
        // A problem of n and m elements reaches the diagonals from
        // -(most + 1) to most + 1, most being (n + m + 1) / 2: n + m + 4 of
        // them at most, the whole problem's being the largest.
        const size_t diagonals = a.size() + b.size() + 5;
        forward_.resize(diagonals);
        backward_.resize(diagonals);
    }

    /// Appends the pairs of a[a_low, a_high) and b[b_low, b_high), in order.
    void solve(long a_low, long a_high, long b_low, long b_high)
    {
        while (a_low < a_high && b_low < b_high && a_[static_cast<size_t>(a_low)] == b_[static_cast<size_t>(b_low)])
            keep(a_low++, b_low++);
        long suffix = 0;
        while (a_low < a_high - suffix && b_low < b_high - suffix &&
               a_[static_cast<size_t>(a_high - 1 - suffix)] == b_[static_cast<size_t>(b_high - 1 - suffix)])
            ++suffix;
        if (a_low < a_high - suffix && b_low < b_high - suffix) {
            // Both ends differ, so the path removes or adds at least two
            // lines, and each half around the middle snake fewer.
            long x_start, y_start, x_end, y_end;
            middle_snake(a_low, a_high - suffix, b_low, b_high - suffix, x_start, y_start, x_end, y_end);
            solve(a_low, x_start, b_low, y_start);
            for (long x = x_start, y = y_start; x < x_end; ++x, ++y)
                keep(x, y);
            solve(x_end, a_high - suffix, y_end, b_high - suffix);
        }
        for (long i = suffix; i > 0; --i)
            keep(a_high - i, b_high - i);
    }

private:
    void keep(long x, long y) { kept_.emplace_back(static_cast<size_t>(x), static_cast<size_t>(y)); }

    bool same(long x, long y) const { return a_[static_cast<size_t>(x)] == b_[static_cast<size_t>(y)]; }

    /// The snake in the middle of a shortest path from (a_low, b_low) to
    /// (a_high, b_high): from (x_start, y_start) to (x_end, y_end).
    void middle_snake(long a_low, long a_high, long b_low, long b_high, long& x_start, long& y_start, long& x_end,
                      long& y_end)
    {
        const long n = a_high - a_low;
        const long m = b_high - b_low;
        const long delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long most = (n + m + 1) / 2;
        const long offset = most + 1;
        // forward_[offset + k]: the furthest x on diagonal k (x - y) from the
        // start; backward_[offset + k]: the same from the end, in the
        // coordinates of both sequences read backwards.
        std::fill(forward_.begin(), forward_.begin() + (2 * offset + 1), 0);
        std::fill(backward_.begin(), backward_.begin() + (2 * offset + 1), 0);
        for (long d = 0; d <= most; ++d) {
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && forward_[offset + k - 1] < forward_[offset + k + 1]))
                             ? forward_[offset + k + 1]
                             : forward_[offset + k - 1] + 1;
                long y = x - k;
                const long x0 = x, y0 = y;
                while (x < n && y < m && same(a_low + x, b_low + y)) {
                    ++x;
                    ++y;
                }
                forward_[offset + k] = x;
                const long other = delta - k;
                if (odd && other >= -(d - 1) && other <= d - 1 && x + backward_[offset + other] >= n) {
                    x_start = a_low + x0;
                    y_start = b_low + y0;
                    x_end = a_low + x;
                    y_end = b_low + y;
                    return;
                }
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && backward_[offset + k - 1] < backward_[offset + k + 1]))
                             ? backward_[offset + k + 1]
                             : backward_[offset + k - 1] + 1;
                long y = x - k;
                const long x0 = x, y0 = y;
                while (x < n && y < m && same(a_high - 1 - x, b_high - 1 - y)) {
                    ++x;
                    ++y;
                }
                backward_[offset + k] = x;
                const long other = delta - k;
                if (!odd && other >= -d && other <= d && x + forward_[offset + other] >= n) {
                    x_start = a_high - x;
                    y_start = b_high - y;
                    x_end = a_high - x0;
                    y_end = b_high - y0;
                    return;
                }
            }
        }
        // Not reached: the two searches meet by step most.
        x_start = x_end = a_low;
        y_start = y_end = b_low;
    }

    const std::vector<size_t>& a_;
    const std::vector<size_t>& b_;
    std::vector<std::pair<size_t, size_t>>& kept_;
    std::vector<long> forward_;
    std::vector<long> backward_;
};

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
        ShortestEdit(a, b, middle).solve(0, static_cast<long>(a.size()), 0, static_cast<long>(b.size()));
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
