/*
 * Filters files into replacements and puts each one in the original's place only when the input
 * was filtered whole, the writing succeeded and something changed. The group function sets up one
 * filter context and one list of identities, and the search calls back into the rewrite for each
 * file it finds. Once a replacement has begun, each return path either commits or discards it.
 */
#include "driver/in_place.h"

#include <algorithm>

#include "common/byte_buffer.h"
#include "common/messages.h"
#include "driver/file_search.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"
#include "platform/directory_services.h"
#include "platform/file_replace.h"

namespace velm {

namespace {

/// Closes a file when it goes out of scope.
struct ClosedAtEnd {
    platform::FileHandle file;
    ~ClosedAtEnd()
    {
        int ignored = 0;
        platform::close_file(file, ignored);
    }
};

void report_cannot_rewrite(Reporter& reporter, const std::string& name, const std::string& reason)
{
    reporter.error("cannot rewrite %s: %s", name.c_str(), reason.c_str());
}

}  // namespace

void rewrite_in_place(const std::string& name, const std::string& backup_suffix,
                      std::vector<platform::FileIdentity>& rewritten, FilterContext& context, const RunContext& run)
{
    int error = 0;
    const platform::FileHandle original = platform::open_for_reading(name.c_str(), error);
    if (original == platform::kNoFile) {
        report_cannot_rewrite(run.reporter, name, platform::error_text(error));
        return;
    }
    // Declared only after the open succeeded, so each later return closes the original; it stays
    // open through the commit.
    const ClosedAtEnd original_closed{original};
    // Files are compared by identity, not by name, so a file reached through two arguments or
    // paths is not filtered a second time.
    const platform::FileIdentity identity = platform::identify(original);
    if (std::find(rewritten.begin(), rewritten.end(), identity) != rewritten.end())
        return;  // a second name of a file this run has rewritten already

    platform::Replacement replacement;
    platform::RewriteRefusal refusal = platform::RewriteRefusal::none;
    if (!platform::begin_replacement(name, replacement, refusal, error)) {
        if (refusal == platform::RewriteRefusal::read_only)
            run.reporter.error("not rewritten, read-only: %s", name.c_str());
        else if (refusal == platform::RewriteRefusal::other_links)
            run.reporter.error("not rewritten, has other links: %s", name.c_str());
        else
            report_cannot_rewrite(run.reporter, name, platform::error_text(error));
        return;
    }

    InputResult result;
    int write_error;
    {
        OutputStream output(replacement.file, name, false, run.reporter);
        // A failed write is reported once, further down, together with the file's name.
        output.keep_failures_quiet();
        result = filter_input(name, output, context, run);
        // Closing comes before the failure is read, so that an error met while closing also keeps
        // the original from being replaced. The error number is copied out because the stream ends
        // with this block.
        output.close();
        result.write_failed = output.failed();
        write_error = output.error();
    }
    if (!result.whole()) {
        platform::discard_replacement(replacement);
        report_cannot_rewrite(run.reporter, name, result.write_failed ? platform::error_text(write_error)
                                                        : std::string("its text could not be filtered whole"));
        return;
    }
    if (!result.changed) {
        // Every line came out as it went in: the new file would be the old.
        platform::discard_replacement(replacement);
        if (run.options.verbose)
            write_format("unchanged:%s\n", name.c_str());
        return;
    }
    // The replacement's identity is recorded rather than the original's: after the commit the name
    // leads to the new file, and that is what a repeated argument will open.
    const platform::FileIdentity written = platform::identify(replacement.file);
    if (!platform::commit_replacement(replacement, backup_suffix, error)) {
        platform::discard_replacement(replacement);
        report_cannot_rewrite(run.reporter, name, platform::error_text(error));
        return;
    }
    rewritten.push_back(written);
    if (run.options.verbose)
        write_format("rewritten:%s\n", name.c_str());
}

void run_group_in_place(const std::vector<std::string>& file_arguments, const std::string& backup_suffix,
                        const FilterSettings& settings, const RunContext& run)
{
    // One context serves all files of the group; without its scratch space the group ends before a
    // file is opened.
    FilterContext context(settings);
    if (!context.scratch.ok())
        return;
    // Lives across all the patterns, so overlapping ones such as a.txt and *.txt rewrite a file
    // once.
    std::vector<platform::FileIdentity> rewritten;
    // The search takes an output, to pass it over as an input; a group that
    // rewrites in place has none, and this one is never written.
    OutputStream no_output(platform::kNoFile, "", false, run.reporter);
    const FoundFileAction rewrite = [&](const std::string& name, OutputStream&) {
        rewrite_in_place(name, backup_suffix, rewritten, context, run);
    };
    for (const std::string& pattern : file_arguments) {
        const size_t found = search_pattern(pattern, no_output, platform::system_directory_services(), rewrite, run);
        // A wildcard that matches nothing passes without an error here; a plain name that finds
        // nothing is reported, and the next argument still runs.
        if (found == 0 && !name_has_wildcard(pattern))
            run.reporter.error("no input file found: %s", pattern.c_str());
    }
}

}  // namespace velm
