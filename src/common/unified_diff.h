#ifndef VELM_COMMON_UNIFIED_DIFF_H
#define VELM_COMMON_UNIFIED_DIFF_H

// A unified diff of two texts, line by line, in the form diff -u writes:
// "--- OLD" and "+++ NEW" headers, hunks "@@ -a,b +c,d @@" with three lines
// of context, hunks whose changes lie close together merged into one, and
// "\ No newline at end of file" after a last line without a line end. The
// diff is a minimal one: its removed and added lines are the fewest that
// turn the old lines into the new.

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velm {

/// The lines of a text, each with its line end (LF or CR LF); the last one
/// lacks it when the text does not end with an LF.
std::vector<std::string> split_lines(const std::string& text);

/// The pairs (old index, new index) of the lines that a minimal diff keeps,
/// in order: a longest common subsequence of the two lists. Lines found in
/// only one list are set aside first, and so are the lines both lists begin
/// and end with, so that two texts without a line in common (every line
/// changed) cost time linear in their lines.
std::vector<std::pair<size_t, size_t>> kept_lines(const std::vector<std::string>& old_lines,
                                                  const std::vector<std::string>& new_lines);

/// How the lines of a diff are written for its reader.
struct DiffLook {
    /// Colours as a terminal shows them: headers bold, hunk lines cyan,
    /// removed lines red, added lines green.
    bool colour = false;
    /// A line's text (without its line end) as the reader sees it; null
    /// keeps the bytes.
    std::function<std::string(const std::string&)> shown;
};

/// The unified diff of old_text against new_text; empty when they are
/// equal. Each line is shown without its line end. A removed line and the
/// added line that takes its place whose texts differ only in their line
/// ends are each followed by "\ line end CR LF" or "\ line end LF", naming
/// its own line end, so that the change can be seen.
std::string unified_diff(const std::string& old_text, const std::string& new_text, const std::string& old_name,
                         const std::string& new_name, const DiffLook& look = DiffLook());

}  // namespace velm

#endif
