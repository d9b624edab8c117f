#include "driver/run/file_search.h"

#include <memory>

#include "common/byte_classes.h"
#include "common/messages.h"
#include "driver/run/line_loop.h"
#include "driver/loop/output_stream.h"
#include "platform/command_line_text.h"
#include "platform/directory_services.h"
#include "platform/file_io.h"

namespace velm {

namespace {

using platform::DirectoryServices;
using platform::DirectoryEntry;
using platform::EntryKind;
using platform::Listing;

/// What every level of one search shares.
struct Search {
    DirectoryServices& services;
    const FoundFileAction& action;
    const RunContext& run;
    /// How many input files have been handed to action.
    size_t& found;
    /// The files that are never inputs (the search's own output).
    const platform::FileIdentitySet& passed_over;
    /// The search name holds no wildcard: a file of that name is taken
    /// hidden or not, since the user named it (hidden directories are still
    /// entered only when hidden files are included).
    bool named;
    /// The pattern directories resolved for the run, or null.
    const PatternDirectories* directories = nullptr;
    /// Set when the search only looks for this file: nothing is handed to
    /// action, nothing traced or reported, and it ends once it is found.
    const platform::FileIdentity* looked_for = nullptr;
    bool* seen = nullptr;

    bool looking() const { return looked_for != nullptr; }
    bool done() const { return seen != nullptr && *seen; }
    bool traced() const { return run.options.verbose && !looking(); }
};

/// Where one level of the search looks: the drive piece of the pattern, and
/// either the pattern's directory piece or the name of a listed sub-directory.
struct Level {
    const std::string& drive;
    const std::string& directory;
    bool listed_name;
    const std::string& search_name;
    /// What a message calls the directory: the pattern's drive and directory,
    /// then the names of the sub-directories down to this one.
    const std::string& label;
};

/// The label of a sub-directory of the level.
std::string label_below(const Level& level, const std::string& name)
{
    // The pattern's own level without a directory: its label is the drive
    // piece alone (or empty), and the name follows it directly.
    if (!level.listed_name && level.directory.empty())
        return level.label + name;
    // Split, so that a 0x5C that ends a double-byte character is no separator.
    const platform::PathPieces pieces = platform::split_path(level.label);
    const std::string& directory = pieces.directory;
    const bool ends_in_separator =
        pieces.name.empty() && pieces.extension.empty() && !directory.empty() &&
        (directory.back() == '/' || static_cast<unsigned char>(directory.back()) == BACKSLASH);
    if (ends_in_separator)
        return level.label + name;
    return level.label + "/" + name;
}

void report_search_failure(const Search& s, const Level& level, int error)
{
    if (s.looking())
        return;  // the search itself reports it
    s.run.reporter.error("cannot search %s: %s", level.label.empty() ? "." : level.label.c_str(),
                 platform::error_text(error).c_str());
}

/// Whether a drive piece has a letter before its colon; one that has not
/// names no drive.
bool names_a_drive(const std::string& drive) { return is_letter(static_cast<unsigned char>(drive[0])); }

/// Opens the level's directory: a listed sub-directory of parent by its
/// name, or the pattern's drive and directory. A directory that cannot be
/// opened finds nothing: the search never runs in another directory
/// instead.
std::unique_ptr<platform::Directory> open_level(const Search& s, const Level& level, const platform::Directory* parent)
{
    int error = 0;
    if (level.listed_name) {
        std::unique_ptr<platform::Directory> opened = s.services.open_directory(parent, level.directory, error);
        if (opened == nullptr && error != 0)
            report_search_failure(s, level, error);
        return opened;
    }
    if (!level.drive.empty() && !names_a_drive(level.drive))
        return nullptr;
    // The pattern's directory is read with its drive piece before it, so
    // that a directory piece of its own that begins "X:" is never taken for
    // a drive a second time.
    const std::string path = level.drive + level.directory;
    std::unique_ptr<platform::Directory> opened = s.services.open_directory(nullptr, path, error);
    if (opened == nullptr) {
        if (error != 0)
            report_search_failure(s, level, error);
        return nullptr;
    }
    // The directory compared is the one opened, never a second look at
    // its path.
    const platform::FileIdentity* resolved =
        s.directories != nullptr && !level.directory.empty() ? s.directories->find(path) : nullptr;
    if (resolved != nullptr && !(s.services.identify(*opened) == *resolved)) {
        if (!s.looking())
            s.run.reporter.error("cannot search %s: it was replaced after velm began", level.label.c_str());
        return nullptr;
    }
    return opened;
}

/// Hands every file of the level that the search takes to action.
void file_pass(const Search& s, const Level& level, const platform::Directory& directory, const Listing& listing)
{
    if (!listing.unwritable_names_in.empty() && s.traced())
        write_format("velm: passed over a name that cannot be written in Shift-JIS in %s\n",
                     listing.unwritable_names_in.c_str());
    const bool hidden_taken = s.run.options.include_hidden || s.named;
    for (const DirectoryEntry& entry : listing.entries) {
        if (s.done())
            break;
        if ((!hidden_taken && entry.hidden) || entry.kind != EntryKind::file)
            continue;
        if (s.looking()) {
            if (entry.identity == *s.looked_for)
                *s.seen = true;
            continue;
        }
        if (s.passed_over.contains(entry.identity))
            continue;
        ++s.found;
        s.action(directory, entry.name, label_below(level, entry.name));
    }
}

void search_level(const Search& s, const Level& level, const platform::Directory* parent);

/// Searches every sub-directory of the directory, each one completely
/// before the next, in the order the listing gives them.
void subdirectory_pass(const Search& s, const Level& level, const platform::Directory& directory,
                       const Listing& listing)
{
    for (const DirectoryEntry& entry : listing.entries) {
        if (s.done())
            break;
        if ((!s.run.options.include_hidden && entry.hidden) || entry.kind != EntryKind::directory)
            continue;
        if (s.traced())
            write_format("Search Sub Directory[%s%s]\n", level.drive.c_str(), entry.name.c_str());
        // The sub-directory is opened by its name as listed, never by a
        // pattern built from it: split again, a name holding a backslash,
        // beginning with blanks or ending in a lead byte would be misread.
        const std::string label = label_below(level, entry.name);
        search_level(s, Level{level.drive, entry.name, true, level.search_name, label}, &directory);
    }
}

/// One level: open the level's directory, the file pass, the sub-directory
/// pass; the directory is let go of when it returns.
void search_level(const Search& s, const Level& level, const platform::Directory* parent)
{
    if (s.traced())
        write_format("Search File[%s]\n", level.search_name.c_str());
    const std::unique_ptr<platform::Directory> directory = open_level(s, level, parent);
    if (directory == nullptr)
        return;
    // A directory the system failed to list is reported once, though
    // both passes list it.
    int error = 0;
    {
        // Let go of before the sub-directories are searched.
        const Listing files = s.services.list(*directory, level.search_name);
        file_pass(s, level, *directory, files);
        error = files.error;
    }
    if (s.run.options.include_subdirs) {
        const Listing all = s.services.list(*directory, "*.*");
        subdirectory_pass(s, level, *directory, all);
        if (error == 0)
            error = all.error;
    }
    if (error != 0)
        report_search_failure(s, level, error);
}

}  // namespace

namespace {

/// The pieces of a pattern as the search reads them. A backslash that ends
/// the directory is dropped, except the one that stands for the root; a
/// trailing slash stays. The last byte of the piece is always a separator or
/// a dot, never the second byte of a character.
platform::PathPieces search_pieces(const std::string& pattern)
{
    platform::PathPieces pieces = platform::split_path(pattern);
    if (pieces.directory.size() > 1 && static_cast<unsigned char>(pieces.directory.back()) == BACKSLASH)
        pieces.directory.pop_back();
    return pieces;
}

/// The search of one pattern; with looked_for, only a look for that file,
/// whose result goes to seen.
size_t search(const std::string& pattern, const platform::FileIdentitySet& passed_over, DirectoryServices& services,
              const FoundFileAction& action, const RunContext& run, const PatternDirectories* directories,
              const platform::FileIdentity* looked_for, bool* seen)
{
    const platform::PathPieces pieces = search_pieces(pattern);
    const std::string search_name = pieces.name + pieces.extension;

    size_t found = 0;
    Search search{services, action, run, found, passed_over, search_name.find_first_of("*?") == std::string::npos};
    search.directories = directories;
    search.looked_for = looked_for;
    search.seen = seen;
    const std::string label = pieces.drive + pieces.directory;
    search_level(search, Level{pieces.drive, pieces.directory, false, search_name, label}, nullptr);
    return found;
}

}  // namespace

void PatternDirectories::resolve(const std::vector<std::string>& patterns, DirectoryServices& services)
{
    for (const std::string& pattern : patterns) {
        const platform::PathPieces pieces = search_pieces(pattern);
        if (pattern.empty() || pieces.directory.empty())
            continue;  // the current directory, which the run holds already
        if (!pieces.drive.empty() && !names_a_drive(pieces.drive))
            continue;  // finds nothing, whatever is there
        const std::string path = pieces.drive + pieces.directory;
        if (resolved_.count(path) != 0)
            continue;
        int error = 0;
        const std::unique_ptr<platform::Directory> directory = services.open_directory(nullptr, path, error);
        resolved_[path] = directory != nullptr ? services.identify(*directory) : platform::FileIdentity();
    }
}

void PatternDirectories::resolve(const std::vector<std::string>& patterns)
{
    resolve(patterns, platform::system_directory_services());
}

const platform::FileIdentity* PatternDirectories::find(const std::string& path) const
{
    const auto found = resolved_.find(path);
    return found == resolved_.end() ? nullptr : &found->second;
}

platform::FileIdentitySet files_written_to(platform::FileHandle output)
{
    platform::FileIdentitySet files;
    if (output != platform::kNoFile)
        files.add(platform::identify(output));
    files.add(platform::identify(platform::standard_output()));
    return files;
}

size_t search_pattern(const std::string& pattern, const platform::FileIdentitySet& passed_over,
                      DirectoryServices& services, const FoundFileAction& action, const RunContext& run,
                      const PatternDirectories* directories)
{
    return search(pattern, passed_over, services, action, run, directories, nullptr, nullptr);
}

bool search_would_find(const std::string& pattern, const platform::FileIdentity& file, DirectoryServices& services,
                       const RunContext& run)
{
    if (!file.valid)
        return false;
    bool seen = false;
    search(pattern, platform::FileIdentitySet(), services, FoundFileAction(), run, nullptr, &file, &seen);
    return seen;
}

bool search_would_find(const std::string& pattern, const platform::FileIdentity& file, const RunContext& run)
{
    return search_would_find(pattern, file, platform::system_directory_services(), run);
}

size_t search_pattern(const std::string& pattern, OutputStream& output, FilterContext& context,
                      const RunContext& run)
{
    DirectoryServices& services = platform::system_directory_services();
    return search_pattern(
        pattern, files_written_to(output.handle()), services,
        [&](const platform::Directory& directory, const std::string& name, const std::string& path) {
            filter_input(services, directory, name, output, context, run, path);
        },
        run);
}

bool name_has_wildcard(const std::string& pattern)
{
    const platform::PathPieces pieces = platform::split_path(pattern);
    const std::string name = pieces.name + pieces.extension;
    return name.find_first_of("*?") != std::string::npos;
}

namespace {

/// Reports a file argument that names a directory, with the command that
/// filters the files in it; ends_in_separator: the name ends in one (or is
/// a drive alone), so the wildcard follows it as it is.
void report_directory(const std::string& name, bool ends_in_separator, Reporter& reporter)
{
    const std::string files = name + (ends_in_separator ? "*" : "/*");
    reporter.error("%s is a directory; to clean the files in it: velm -s %s", name.c_str(),
                   platform::quoted_argument(files).c_str());
}

}  // namespace

void report_no_input_file(const std::string& pattern, Reporter& reporter, DirectoryServices& services)
{
    const platform::PathPieces pieces = platform::split_path(pattern);
    const bool drive_known = pieces.drive.empty() || names_a_drive(pieces.drive);
    if (!drive_known || !services.is_directory(pieces.drive + pieces.directory + pieces.name + pieces.extension)) {
        reporter.error("no input file found: %s", pattern.c_str());
        return;
    }
    // The pattern of the directory's files: a name that ends in a separator,
    // or a drive alone, takes the wildcard as it is; any other name a
    // separator first. (The piece's last byte is a separator or a dot, never
    // a second byte.)
    const std::string& directory = pieces.directory;
    const bool ends_in_separator = pieces.name.empty() && pieces.extension.empty() &&
                                   (directory.empty() || directory.back() == '/' ||
                                    static_cast<unsigned char>(directory.back()) == BACKSLASH);
    report_directory(pattern, ends_in_separator, reporter);
}

void report_no_input_file(const std::string& pattern, Reporter& reporter)
{
    report_no_input_file(pattern, reporter, platform::system_directory_services());
}

size_t find_named_file(const std::string& path, const platform::FileIdentitySet& passed_over,
                       DirectoryServices& services, const FoundFileAction& action, const RunContext& run)
{
    std::string directory_path;
    std::string name;
    platform::split_named_path(path, directory_path, name);
    if (name.empty() || name == "." || name == "..")
        return 0;
    int error = 0;
    const std::unique_ptr<platform::Directory> directory = services.open_named_directory(directory_path, error);
    if (directory == nullptr) {
        if (error != 0)
            run.reporter.error("cannot search %s: %s", directory_path.c_str(), platform::error_text(error).c_str());
        return 0;
    }
    const Listing listing = services.named_entry(*directory, name);
    if (listing.error != 0)
        run.reporter.error("cannot search %s: %s", directory_path.empty() ? "." : directory_path.c_str(),
                           platform::error_text(listing.error).c_str());
    for (const DirectoryEntry& entry : listing.entries) {
        if (entry.kind != EntryKind::file || passed_over.contains(entry.identity))
            continue;
        action(*directory, entry.name, directory_path + entry.name);
        return 1;
    }
    return 0;
}

void report_no_named_file(const std::string& path, Reporter& reporter, DirectoryServices& services)
{
    int error = 0;
    if (services.open_named_directory(path, error) == nullptr) {
        reporter.error("no input file found: %s", path.c_str());
        return;
    }
    std::string directory;
    std::string name;
    platform::split_named_path(path, directory, name);
    report_directory(path, name.empty(), reporter);
}

platform::FileIdentity named_path_identity(const std::string& path, DirectoryServices& services)
{
    std::string directory_path;
    std::string name;
    platform::split_named_path(path, directory_path, name);
    int error = 0;
    const std::unique_ptr<platform::Directory> directory =
        name.empty() ? nullptr : services.open_named_directory(directory_path, error);
    if (directory == nullptr)
        return platform::FileIdentity();
    const Listing listing = services.named_entry(*directory, name);
    if (listing.entries.empty() || listing.entries.front().kind != EntryKind::file)
        return platform::FileIdentity();
    return listing.entries.front().identity;
}

platform::FileIdentity named_file_identity(const std::string& pattern, DirectoryServices& services)
{
    const platform::PathPieces pieces = platform::split_path(pattern);
    if (!pieces.drive.empty() && !names_a_drive(pieces.drive))
        return platform::FileIdentity();
    return services.identify_file(pieces.drive + pieces.directory + pieces.name + pieces.extension);
}

platform::FileIdentity named_file_identity(const std::string& pattern)
{
    return named_file_identity(pattern, platform::system_directory_services());
}

}  // namespace velm
