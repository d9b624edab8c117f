#include "driver/run/argument_run.h"

#include <algorithm>
#include <cerrno>

#include "common/messages.h"
#include "common/texts.h"
#include "driver/loop/output_stream.h"
#include "driver/run/file_list.h"
#include "driver/run/file_search.h"
#include "driver/run/in_place.h"
#include "driver/run/line_loop.h"
#include "platform/command_line_text.h"
#include "platform/directory_services.h"
#include "platform/message_encoding.h"
#include "replace/dictionary.h"

namespace velm {

namespace {

/// The identity of the file an output name leads to, read by a pattern's
/// rules; invalid when it leads to no file (yet).
platform::FileIdentity output_identity(const std::string& output_name)
{
    std::string path;
    if (output_name.empty() || !platform::system_path(output_name, path))
        return platform::FileIdentity();
    return platform::identify_name(path.c_str());
}

/// The first file argument without wildcards that names the file, by
/// identity (the same file reached by any spelling, a hard or a symbolic
/// link included); null when none does.
const std::string* naming_argument(const PlanGroup& group, const platform::FileIdentity& file)
{
    if (!file.valid)
        return nullptr;
    for (size_t i = 0; i < group.file_arguments.size(); ++i) {
        const std::string& pattern = group.file_arguments[i];
        if (group.kind(i) == FileArgumentKind::kListed) {
            if (named_path_identity(pattern, platform::system_directory_services()) == file)
                return &pattern;
            continue;
        }
        if (pattern.empty() || pattern.find_first_of("*?") != std::string::npos)
            continue;
        if (named_file_identity(pattern) == file)
            return &pattern;
    }
    return nullptr;
}

/// Whether a file argument without wildcards in its name piece would find
/// the file in a sub-directory: with -s such a name is every file of that
/// name in the tree, each as much named by the user as the first.
bool found_by_a_name(const PlanGroup& group, const platform::FileIdentity& file, const RunContext& run)
{
    if (!file.valid || !run.options.include_subdirs)
        return false;
    for (size_t i = 0; i < group.file_arguments.size(); ++i) {
        const std::string& pattern = group.file_arguments[i];
        // A name from a list is its one file, never searched for below.
        if (group.kind(i) == FileArgumentKind::kTyped && !pattern.empty() && !name_has_wildcard(pattern) &&
            search_would_find(pattern, file, run))
            return true;
    }
    return false;
}

/// A group that would read what it writes is not run (reported): its output
/// file named as an input (directly, or as a name that -s finds in the tree),
/// the file standard output goes to named as an input, or standard input
/// that is the file the group writes to.
bool refuse_group(const PlanGroup& group, const RunContext& run)
{
    Reporter& reporter = run.reporter;
    const platform::FileIdentity output = output_identity(group.output_name);
    const platform::FileIdentity standard_output = platform::identify(platform::standard_output());
    if (!group.in_place && (naming_argument(group, output) != nullptr || found_by_a_name(group, output, run))) {
        reporter.error("the output file is also named as an input: %s", group.output_name.c_str());
        return true;
    }
    if (const std::string* name = naming_argument(group, standard_output)) {
        reporter.error("standard output is also named as an input: %s", name->c_str());
        return true;
    }
    bool reads_standard_input = false;
    for (size_t i = 0; i < group.file_arguments.size(); ++i)
        reads_standard_input = reads_standard_input ||
                               (group.kind(i) == FileArgumentKind::kTyped && group.file_arguments[i].empty());
    if (!group.in_place && reads_standard_input) {
        const platform::FileIdentity input = platform::identify(platform::standard_input());
        if (input == (group.output_name.empty() ? standard_output : output)) {
            reporter.error("standard input is the output file");
            return true;
        }
    }
    return false;
}

/// The notes of a group's options, in order.
void run_notes(PlanGroup& group, Reporter& reporter)
{
    for (const OptionNote& note : group.notes) {
        if (note.kind == OptionNote::Kind::kText) {
            write_text(note.text.c_str());
        } else {
            group.filters.dictionary_path = note.text;
            const DictionaryEnd end = load_dictionary(group.filters, reporter);
            const char* name = note.text.c_str();
            if (end.line != 0)
                reporter.warning("dictionary %s ends at line %zu (%s), the lines after it are not read", name,
                                 end.line, end.empty ? "an empty line" : "a line with one string");
            if (note.traced)
                write_format("velm: dictionary %s: %zu entries\n", name, group.filters.dictionary->count());
        }
    }
}

}  // namespace

platform::FileHandle GroupOutput::open_path(const std::string& path, int& error)
{
    const platform::FileIdentity named = platform::identify_name(path.c_str());
    if (outputs_.is_standard_output(named)) {
        standard_output_ = true;
        return platform::standard_output();
    }
    if (outputs_.written(named)) {
        const platform::FileHandle file = platform::open_for_appending(path.c_str(), error);
        if (file == platform::kNoFile || platform::identify(file) == named)
            return file;
        // Another file took the name since it was looked at: no earlier
        // group wrote that one, so it is emptied like any new output.
        int ignored = 0;
        platform::close_file(file, ignored);
    }
    return platform::create_for_writing(path.c_str(), error);
}

platform::FileHandle GroupOutput::open()
{
    if (file_ != platform::kNoFile)
        return file_;
    int error = ENOENT;  // a name that leads nowhere
    std::string path;
    if (platform::system_path(name_, path))
        file_ = open_path(path, error);
    if (file_ == platform::kNoFile) {
        if (const char* text = output_open_failed_text(platform::message_language()))
            reporter_.japanese(text);
        reporter_.error("cannot open output: %s: %s", name_.c_str(), platform::error_text(error).c_str());
        return file_;
    }
    outputs_.add(platform::identify(file_));
    return file_;
}

void GroupOutput::close()
{
    if (file_ == platform::kNoFile)
        return;
    int error = 0;
    const bool closed = standard_output_ || platform::close_file(file_, error);
    file_ = platform::kNoFile;
    standard_output_ = false;
    if (!closed && !last_failed_)
        reporter_.error("write error: %s: %s", name_.c_str(), platform::error_text(error).c_str());
}

void run_argument(const std::string& pattern, GroupOutput& output, const FilterSettings& settings,
                  const RunContext& run, FileArgumentKind kind)
{
    FilterContext context(settings);
    if (!context.scratch.ok())
        return;

    platform::FileHandle file = platform::standard_output();
    if (!output.name().empty()) {
        if (run.options.verbose)
            write_format("output file:%s\n", output.name().c_str());
        file = output.open();
        if (file == platform::kNoFile)
            return;
    } else if (run.options.verbose) {
        write_text("output file :stdout\n");
    }

    // A stream of its own for every file argument, so that a write error is
    // reported once for each; the group's file stays open behind it.
    OutputStream stream(file, output.name().empty() ? "stdout" : output.name(), false, run.reporter);
    size_t found = 0;
    if (kind == FileArgumentKind::kListed) {
        platform::DirectoryServices& services = platform::system_directory_services();
        found = find_named_file(
            pattern, files_written_to(stream.handle()), services,
            [&](const platform::Directory& directory, const std::string& name, const std::string& path) {
                filter_input(services, directory, name, stream, context, run, path);
            },
            run);
    } else if (pattern.empty()) {
        filter_input(pattern, stream, context, run);
    } else {
        found = search_pattern(pattern, stream, context, run);
    }
    stream.close();
    output.set_last_failed(stream.failed());
    if (kind == FileArgumentKind::kListed && found == 0)
        report_no_named_file(pattern, run.reporter, platform::system_directory_services());
    else if (!pattern.empty() && found == 0 && !name_has_wildcard(pattern))
        report_no_input_file(pattern, run.reporter);
}

void run_group(const std::vector<std::string>& file_arguments, const std::string& output_name,
               const FilterSettings& settings, const RunContext& run, RunOutputs& outputs,
               const std::vector<FileArgumentKind>& kinds)
{
    GroupOutput output(output_name, run.reporter, outputs);
    for (size_t i = 0; i < file_arguments.size(); ++i)
        run_argument(file_arguments[i], output, settings, run, argument_kind(kinds, i));
    output.close();
}

void run_groups(Plan& plan, Reporter& reporter)
{
    // The backups that -i keeps are never inputs of this run, whichever
    // group made them.
    platform::FileIdentitySet backups;
    RunOutputs outputs;
    // The directories that the patterns of -i name are resolved before
    // anything is rewritten: one that another user swaps for a link to
    // elsewhere while the run goes on is never searched.
    PatternDirectories directories;
    LoopThreads threads;
    for (const PlanGroup& group : plan.groups) {
        if (!group.in_place)
            continue;
        // Only patterns are searched; a list's names are each opened as
        // they stand when the group runs.
        std::vector<std::string> patterns;
        for (size_t i = 0; i < group.file_arguments.size(); ++i) {
            if (group.kind(i) == FileArgumentKind::kTyped)
                patterns.push_back(group.file_arguments[i]);
        }
        directories.resolve(patterns);
    }
    for (PlanGroup& group : plan.groups) {
        run_notes(group, reporter);
        expand_file_lists(group, reporter);
        // The options right before a --help or --version run no files.
        const RunContext run{group.options, reporter, platform::system_environment(), &threads};
        const bool runs = !group.file_arguments.empty() && !refuse_group(group, run);
        if (runs && group.in_place)
            run_group_in_place(group.file_arguments, group.backup_suffix, group.filters, run, backups,
                               &directories, group.argument_kinds);
        else if (runs)
            run_group(group.file_arguments, group.output_name, group.filters, run, outputs, group.argument_kinds);
        group.filters.dictionary.reset();  // no later group uses it
    }
}

}  // namespace velm
