#include "driver/argument_run.h"

#include "common/messages.h"
#include "common/texts.h"
#include "driver/file_search.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"

namespace velm {

namespace {

/// Whether a file argument without wildcards names the file that the output
/// name names, by identity: the same file reached by any spelling, a hard or
/// a symbolic link included. An output file that does not exist yet is no
/// input of anything.
bool output_named_as_input(const std::vector<std::string>& file_arguments, const std::string& output_name)
{
    if (output_name.empty())
        return false;
    const platform::FileIdentity output = platform::identify_name(output_name.c_str());
    if (!output.valid)
        return false;
    for (const std::string& pattern : file_arguments) {
        if (pattern.empty() || pattern.find_first_of("*?") != std::string::npos)
            continue;
        if (named_file_identity(pattern) == output)
            return true;
    }
    return false;
}

}  // namespace

platform::FileHandle GroupOutput::open()
{
    if (file_ != platform::kNoFile)
        return file_;
    int error = 0;
    file_ = platform::create_for_writing(name_.c_str(), error);
    if (file_ == platform::kNoFile) {
        reporter_.japanese(kOutputOpenFailedText);
        reporter_.error("cannot open output: %s: %s", name_.c_str(), platform::error_text(error).c_str());
    }
    return file_;
}

void GroupOutput::close()
{
    if (file_ == platform::kNoFile)
        return;
    int error = 0;
    const bool closed = platform::close_file(file_, error);
    file_ = platform::kNoFile;
    if (!closed && !last_failed_)
        reporter_.error("write error: %s: %s", name_.c_str(), platform::error_text(error).c_str());
}

void run_argument(const std::string& pattern, GroupOutput& output, const FilterSettings& settings,
                  const RunContext& run)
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
    if (pattern.empty())
        filter_input(pattern, stream, context, run);
    else
        found = search_pattern(pattern, stream, context, run);
    stream.close();
    output.set_last_failed(stream.failed());
    if (!pattern.empty() && found == 0 && !name_has_wildcard(pattern))
        run.reporter.error("no input file found: %s", pattern.c_str());
}

void run_group(const std::vector<std::string>& file_arguments, const std::string& output_name,
               const FilterSettings& settings, const RunContext& run)
{
    if (output_named_as_input(file_arguments, output_name)) {
        run.reporter.error("the output file is also named as an input: %s", output_name.c_str());
        return;
    }
    GroupOutput output(output_name, run.reporter);
    for (const std::string& pattern : file_arguments)
        run_argument(pattern, output, settings, run);
    output.close();
}

}  // namespace velm
