#include "driver/run/in_place.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/byte_buffer.h"
#include "common/messages.h"
#include "common/unified_diff.h"
#include "driver/run/file_search.h"
#include "driver/run/first_block.h"
#include "driver/run/line_loop.h"
#include "driver/loop/output_stream.h"
#include "platform/directory_services.h"
#include "platform/file_replace.h"
#include "platform/message_encoding.h"

namespace velm {

namespace {

/// Closes a file when it goes out of scope.
struct ClosedAtEnd {
    platform::FileHandle file;
    ~ClosedAtEnd()
    {
        int ignored = 0;
        if (file != platform::kNoFile)
            platform::close_file(file, ignored);
    }
};

/// Closes the original when it goes out of scope.
struct OriginalClosedAtEnd {
    platform::Original& original;
    ~OriginalClosedAtEnd() { platform::close_original(original); }
};

void report_cannot_rewrite(Reporter& reporter, const std::string& name, const std::string& reason)
{
    reporter.error("cannot rewrite %s: %s", name.c_str(), reason.c_str());
}

const char kChangedMeanwhile[] = "it changed while being rewritten";

/// A name of the rewrite's own as messages show it: it stands in the
/// directory of the file that path names, as the search built path.
std::string shown_beside(const std::string& path, const std::string& own)
{
    const platform::PathPieces file = platform::split_path(path);
    const platform::PathPieces made = platform::split_path(own);
    return file.drive + file.directory + made.name + made.extension;
}

/// Reports every name of the rewrite's own that stays in the user's directory.
void report_left_behind(platform::Replacement& replacement, const std::string& path, Reporter& reporter)
{
    for (const platform::LeftBehind& left : replacement.left_behind)
        reporter.error("cannot remove the temporary file %s: %s", shown_beside(path, left.name).c_str(),
                       platform::error_text(left.error).c_str());
    replacement.left_behind.clear();
}

/// Removes the new file, and reports what of the rewrite's own stays.
void discard_and_report(platform::Replacement& replacement, const std::string& path, const RunContext& run)
{
    platform::discard_replacement(replacement, run.environment);
    report_left_behind(replacement, path, run.reporter);
}

/// Reports what another program wrote to the file while it was rewritten,
/// which its new text lacks, and where it is kept.
void report_added(const platform::AddedMeanwhile& added, const std::string& path, Reporter& reporter)
{
    using Kind = platform::AddedMeanwhile::Kind;
    if (added.kind == Kind::none)
        return;
    if (added.kind == Kind::emptied) {
        reporter.error("%s was emptied while it was rewritten; its new text holds what it held before", path.c_str());
        return;
    }
    const std::string kept = path + added.suffix;
    const unsigned long long bytes = static_cast<unsigned long long>(added.bytes);
    const bool appended = added.kind == Kind::appended;
    const char* what = appended ? "grew" : "was cut or written anew";
    const char* which = appended ? "added" : "it holds now";
    if (added.error != 0)
        reporter.error("%s %s while it was rewritten; the %llu bytes %s cannot be kept in %s: %s", path.c_str(), what,
                       bytes, which, kept.c_str(), platform::error_text(added.error).c_str());
    else
        reporter.error("%s %s while it was rewritten; the %llu bytes %s are kept in %s", path.c_str(), what, bytes,
                       which, kept.c_str());
}

/// The directory part of a path as messages show it: "a" of "a/notes.txt",
/// "." of a bare name.
std::string directory_shown(const std::string& path, const std::string& name)
{
    if (path.size() <= name.size())
        return ".";
    std::string directory = path.substr(0, path.size() - name.size());
    if (directory.size() > 1 && (directory.back() == '/' || directory.back() == '\\') &&
        directory[directory.size() - 2] != ':')
        directory.pop_back();
    return directory;
}

bool ends_with(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Says on standard output that a dry run would rewrite the file; a failed
/// write is reported once in the run.
void report_would_rewrite(Reporter& reporter, const std::string& name)
{
    const std::string line = "would rewrite: " + name + "\n";
    int error = 0;
    if (!platform::write_bytes(platform::standard_output(), line.data(), line.size(), error))
        reporter.standard_output_failed(platform::error_text(error).c_str());
}

/// Reads the rest of the file after its first block into the block, so that
/// the block holds the whole text; a failed read is kept in the block for
/// the line loop to report.
void read_rest(platform::FileHandle file, FirstBlock& block)
{
    if (block.at_end || block.error != 0)
        return;
    int error = 0;
    if (platform::read_to_end(file, block.bytes, error))
        block.at_end = true;
    else
        block.error = error;
}

/// Shows on standard output what a rewrite would change: the unified diff
/// of the file's text against its new text, the lines converted for the
/// reader as messages are, coloured where the output is a terminal. A failed
/// write is reported once in the run.
void report_diff(Reporter& reporter, const std::string& name, const std::string& old_text,
                 const std::string& new_text)
{
    DiffLook look;
    look.colour = platform::output_takes_colour();
    look.shown = platform::output_text_for_reader;
    const std::string diff = unified_diff(old_text, new_text, name, name + " (velm)", look);
    int error = 0;
    if (!platform::write_output_for_reader(diff, error))
        reporter.standard_output_failed(platform::error_text(error).c_str());
}

/// Opens the original for a rewrite, reporting what refuses it; false when
/// it is not to be rewritten.
bool open_checked(const platform::Directory& directory, const std::string& name, const std::string& path,
                  platform::Original& original, Reporter& reporter)
{
    platform::RewriteRefusal refusal = platform::RewriteRefusal::none;
    int error = 0;
    if (platform::open_original(&directory, name, original, refusal, error))
        return true;
    switch (refusal) {
    case platform::RewriteRefusal::symbolic_link:
        // Never followed, wherever it leads; passing it over is no failure.
        reporter.warning("passed over, a symbolic link: %s", path.c_str());
        break;
    case platform::RewriteRefusal::read_only:
        reporter.error("not rewritten, read-only: %s", path.c_str());
        break;
    case platform::RewriteRefusal::other_links:
        reporter.error("not rewritten, has other links: %s", path.c_str());
        break;
    case platform::RewriteRefusal::not_regular:
        report_cannot_rewrite(reporter, path, platform::error_text(platform::kErrorNotRegularFile));
        break;
    case platform::RewriteRefusal::none:
        report_cannot_rewrite(reporter, path, platform::error_text(error));
        break;
    }
    return false;
}

}  // namespace

void rewrite_in_place(const platform::Directory& directory, const std::string& name, const std::string& path,
                      const std::string& backup_suffix, platform::FileIdentitySet& rewritten, FilterContext& context,
                      const RunContext& run, platform::FileIdentitySet* backups)
{
    platform::FileIdentitySet& kept = backups != nullptr ? *backups : rewritten;
    if (!backup_suffix.empty() && ends_with(name, backup_suffix)) {
        if (run.options.verbose)
            write_format("passed over, a backup:%s\n", name.c_str());
        return;
    }
    platform::Original original;
    if (!open_checked(directory, name, path, original, run.reporter))
        return;
    const OriginalClosedAtEnd original_closed{original};
    if (rewritten.contains(original.identity) || kept.contains(original.identity))
        return;  // a file this run has written, or kept as a backup, already

    // Only text is rewritten: a program, a compressed file or text in
    // another encoding would come out broken. Judged before any new file is
    // made, so that such a file costs a read and nothing else.
    if (run.options.verbose)
        write_format("input file:%s\n", name.c_str());
    FirstBlock first = read_first_block(original.file, true, nullptr, nullptr);
    if (pass_over_unless_text(first, path, run.options.encoding, run.reporter))
        return;
    // A diff needs the text as it is beside the new one: the whole file is
    // read first and handed to the loop as one block.
    const bool diff = run.options.dry_run && run.options.diff;
    if (diff)
        read_rest(original.file, first);

    int error = 0;
    // A dry run writes its new text nowhere.
    const bool dry_run = run.options.dry_run;
    platform::Replacement replacement;
    platform::FileHandle written_to = platform::kNoFile;
    if (dry_run) {
        if (platform::could_begin_replacement(original, error))
            written_to = platform::open_null_output(error);
    } else if (platform::begin_replacement(original, replacement, error)) {
        written_to = replacement.file;
    }
    if (written_to == platform::kNoFile) {
        report_cannot_rewrite(run.reporter, path,
                              "cannot create a file in " + directory_shown(path, name) + ": " +
                                  platform::error_text(error));
        return;
    }
    const ClosedAtEnd null_closed{dry_run ? written_to : platform::kNoFile};

    InputResult result;
    int write_error;
    std::string new_text;
    try {
        OutputStream output(written_to, path, false, run.reporter);
        output.keep_failures_quiet();
        if (diff)
            output.keep_output_in(&new_text);
        result = filter_open_input(original.file, first, name, output, context, run, path);
        output.close();
        result.write_failed = output.failed();
        write_error = output.error();
    } catch (...) {
        // The run ends here (memory ran out where nothing can be passed
        // over): the new file goes first, as after any other failure.
        discard_and_report(replacement, path, run);
        throw;
    }
    if (!result.whole()) {
        report_cannot_rewrite(run.reporter, path, result.write_failed ? platform::error_text(write_error)
                                                        : std::string("its text could not be filtered whole"));
        discard_and_report(replacement, path, run);
        return;
    }
    if (!result.changed) {
        // Every byte came out as it went in: the new file would be the old.
        discard_and_report(replacement, path, run);
        if (run.options.verbose)
            write_format("unchanged:%s\n", name.c_str());
        return;
    }
    if (dry_run) {
        // A second name of it is passed over, as the real run passes over
        // the file it has written.
        if (diff)
            report_diff(run.reporter, path, first.bytes, new_text);
        else
            report_would_rewrite(run.reporter, path);
        rewritten.add(original.identity);
        return;
    }
    run.environment.rewrite_step(platform::RewriteStep::before_check, name);
    const platform::FileIdentity written = platform::identify(replacement.file);
    const platform::CommitResult commit =
        result.bytes_in != original.size
            ? platform::CommitResult::changed
            : platform::commit_replacement(replacement, original, backup_suffix, run.environment, error);
    if (commit != platform::CommitResult::committed) {
        std::string reason = platform::error_text(error);
        if (commit == platform::CommitResult::changed)
            reason = kChangedMeanwhile;
        else if (commit == platform::CommitResult::attribute_not_kept)
            reason = "cannot keep its extended attribute " + replacement.attribute + ": " + reason;
        // The system may fail a step half-way and leave the text under
        // another name than the file's: the user is told where.
        if (!replacement.original_kept_in.empty())
            reason += "; the original is kept in " + shown_beside(path, replacement.original_kept_in);
        else if (replacement.new_text_kept)
            reason += "; its new text is kept in " + shown_beside(path, replacement.new_name);
        report_cannot_rewrite(run.reporter, path, reason);
        discard_and_report(replacement, path, run);
        return;
    }
    report_left_behind(replacement, path, run.reporter);
    report_added(replacement.added, path, run.reporter);
    // The bytes another program added are kept as they came, like a backup:
    // no later group of the run filters them either.
    if (replacement.added.identity.valid)
        kept.add(replacement.added.identity);
    rewritten.add(written);
    // The original lives on as the backup, which is never an input, also
    // of a later group.
    if (!backup_suffix.empty())
        kept.add(original.identity);
    if (run.options.verbose)
        write_format("rewritten:%s\n", name.c_str());
}

void run_group_in_place(const std::vector<std::string>& file_arguments, const std::string& backup_suffix,
                        const FilterSettings& settings, const RunContext& run,
                        platform::FileIdentitySet& backups, const PatternDirectories* directories,
                        const std::vector<FileArgumentKind>& kinds)
{
    FilterContext context(settings);
    if (!context.scratch.ok())
        return;
    platform::FileIdentitySet rewritten;
    const FoundFileAction rewrite = [&](const platform::Directory& directory, const std::string& name,
                                        const std::string& path) {
        rewrite_in_place(directory, name, path, backup_suffix, rewritten, context, run, &backups);
    };
    platform::DirectoryServices& services = platform::system_directory_services();
    for (size_t i = 0; i < file_arguments.size(); ++i) {
        const std::string& pattern = file_arguments[i];
        // A group that rewrites in place has no output of its own; only the
        // file standard output goes to is passed over.
        if (argument_kind(kinds, i) == FileArgumentKind::kListed) {
            if (find_named_file(pattern, files_written_to(platform::kNoFile), services, rewrite, run) == 0)
                report_no_named_file(pattern, run.reporter, services);
            continue;
        }
        const size_t found =
            search_pattern(pattern, files_written_to(platform::kNoFile), services, rewrite, run, directories);
        if (found == 0 && !name_has_wildcard(pattern))
            report_no_input_file(pattern, run.reporter);
    }
}

}  // namespace velm
