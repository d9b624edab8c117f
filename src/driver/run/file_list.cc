/*
 * Turns the file lists among a group's file arguments into the names they hold, before the group's
 * files are run. expand_file_lists walks the arguments and has read_file_list fetch each list's
 * bytes; split_file_list cuts these at the NULs, and each name is then converted to Shift-JIS.
 * Problems go to the reporter, and the names that remain usable still go on to the group.
 */
#include "driver/run/file_list.h"

#include <cerrno>

#include "common/texts.h"
#include "platform/command_line_text.h"
#include "platform/file_io.h"
#include "platform/message_encoding.h"

namespace velm {

namespace {

/// The name before an empty one, as its message shows it.
std::string shown_before(const std::string& before, const std::string& list_name)
{
    // Names kept by split_file_list are never empty, so an empty before can only mean the list's
    // start.
    if (!before.empty())
        return before;
    return "the start of " + (list_name == "-" ? std::string("standard input") : list_name);
}

}  // namespace

FileListNames split_file_list(const std::string& bytes)
{
    FileListNames list;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end == start)
            list.empty_after.push_back(list.names.empty() ? std::string() : list.names.back());
        else
            list.names.push_back(bytes.substr(start, end - start));
        // Without a further NUL, end is the size and start passes it, ending the loop. With
        // "a\0\0b\0", start goes 0, 2, 3, 5: "a", an empty name after "a", "b", then the end, so
        // the closing NUL adds no empty name.
        start = end + 1;
    }
    return list;
}

std::vector<std::string> read_file_list(const std::string& list_name, Reporter& reporter)
{
    const bool standard_input = list_name == "-";
    const std::string shown = standard_input ? "stdin" : list_name;
    platform::FileHandle file = platform::standard_input();
    int error = ENOENT;  // a name that leads nowhere
    if (!standard_input) {
        std::string path;
        file = platform::system_path(list_name, path) ? platform::open_for_reading(path.c_str(), error)
                                                      : platform::kNoFile;
        if (file == platform::kNoFile) {
            if (const char* text = input_open_failed_text(platform::message_language()))
                reporter.japanese(text);
            reporter.error("cannot open input: %s: %s", shown.c_str(), platform::error_text(error).c_str());
            return {};
        }
    }
    std::string bytes;
    const bool read = platform::read_to_end(file, bytes, error);
    if (!standard_input) {
        // A separate variable keeps a failed close from overwriting the read error reported below.
        int ignored = 0;
        platform::close_file(file, ignored);
    }
    if (!read) {
        // A list cut short may end in a cut name: none of it is taken.
        reporter.error("read error: %s: %s", shown.c_str(), platform::error_text(error).c_str());
        return {};
    }
    const FileListNames list = split_file_list(bytes);
    for (const std::string& before : list.empty_after)
        reporter.error("--files0-from: an empty file name after %s", shown_before(before, list_name).c_str());
    std::vector<std::string> names;
    names.reserve(list.names.size());
    // The raw names are walked by index so that a message can quote the one before, even if that
    // one was itself left out.
    for (size_t i = 0; i < list.names.size(); ++i) {
        std::string name;
        if (platform::listed_name_to_sjis(list.names[i], name)) {
            names.push_back(std::move(name));
            continue;
        }
        reporter.error("--files0-from: a file name after %s cannot be written in Shift-JIS",
                       shown_before(i == 0 ? std::string() : list.names[i - 1], list_name).c_str());
    }
    return names;
}

void expand_file_lists(PlanGroup& group, Reporter& reporter)
{
    std::vector<std::string> arguments;
    std::vector<FileArgumentKind> kinds;
    // Both vectors grow in step, one kind per argument. Arguments x, list, y with a list of a and
    // b become x, a, b, y; a list without names leaves nothing in its place.
    for (size_t i = 0; i < group.file_arguments.size(); ++i) {
        if (group.kind(i) != FileArgumentKind::kList) {
            arguments.push_back(std::move(group.file_arguments[i]));
            kinds.push_back(group.kind(i));
            continue;
        }
        std::vector<std::string> names = read_file_list(group.file_arguments[i], reporter);
        kinds.insert(kinds.end(), names.size(), FileArgumentKind::kListed);
        arguments.insert(arguments.end(), std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
    }
    group.file_arguments = std::move(arguments);
    group.argument_kinds = std::move(kinds);
}

}  // namespace velm
