#include "driver/in_place.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/byte_buffer.h"
#include "common/messages.h"
#include "driver/file_search.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"
#include "platform/directory_services.h"
#include "platform/file_replace.h"

namespace velm {

namespace {

/// Compares the bytes written into the new file with the original's, read
/// through a handle of its own, block for block as they are written. Once
/// they differ it reads no more, so a file that changes near its start is
/// hardly read twice.
class SameAsOriginal {
public:
    explicit SameAsOriginal(platform::FileHandle original)
        : original_(original), buffer_(new unsigned char[kBlockSize])
    {
    }

    void see(const unsigned char* data, size_t n)
    {
        while (same_ && n > 0) {
            const size_t want = std::min(n, kBlockSize);
            if (read_up_to(want) != want || std::memcmp(buffer_.get(), data, want) != 0)
                same_ = false;
            data += want;
            n -= want;
        }
    }

    /// True when every byte written was the original's and the original has
    /// no more. A failing read counts as a difference: the new file, which
    /// was read without failure, is then the one kept.
    bool same_at_end()
    {
        return same_ && read_up_to(1) == 0 && !read_failed_;
    }

private:
    static constexpr size_t kBlockSize = 64 * 1024;

    size_t read_up_to(size_t n)
    {
        size_t got = 0;
        while (got < n) {
            int error = 0;
            const long r = platform::read_bytes(original_, buffer_.get() + got, n - got, error);
            if (r <= 0) {
                read_failed_ = read_failed_ || r < 0;
                break;
            }
            got += static_cast<size_t>(r);
        }
        return got;
    }

    platform::FileHandle original_;
    std::unique_ptr<unsigned char[]> buffer_;
    bool same_ = true;
    bool read_failed_ = false;
};

/// Runs the line loop on the file and tells whether it reported a failure
/// (the file could not be opened or read whole, or a line met the ceiling):
/// its reports go to a reporter of their own, which passes a failure on to
/// the run's.
bool filter_reports_failure(const std::string& name, OutputStream& output, FilterContext& context,
                            const RunContext& run)
{
    Reporter file_reporter(run.reporter);
    filter_input(name, output, context, RunContext{run.options, file_reporter});
    return file_reporter.failed();
}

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
    const ClosedAtEnd original_closed{original};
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

    SameAsOriginal same(original);
    bool filter_failed;
    bool write_failed;
    int write_error;
    {
        OutputStream output(replacement.file, name, false, run.reporter);
        output.keep_failures_quiet();
        output.observe([&same](const unsigned char* data, size_t n) { same.see(data, n); });
        filter_failed = filter_reports_failure(name, output, context, run);
        output.close();
        write_failed = output.failed();
        write_error = output.error();
    }
    if (write_failed || filter_failed) {
        platform::discard_replacement(replacement);
        report_cannot_rewrite(run.reporter, name, write_failed ? platform::error_text(write_error)
                                                 : std::string("its text could not be filtered whole"));
        return;
    }
    if (same.same_at_end()) {
        platform::discard_replacement(replacement);
        if (run.options.verbose)
            write_format("unchanged:%s\n", name.c_str());
        return;
    }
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
    FilterContext context(settings);
    if (!context.scratch.ok())
        return;
    std::vector<platform::FileIdentity> rewritten;
    // The search takes an output, to pass it over as an input; a group that
    // rewrites in place has none, and this one is never written.
    OutputStream no_output(platform::kNoFile, "", false, run.reporter);
    const FoundFileAction rewrite = [&](const std::string& name, OutputStream&) {
        rewrite_in_place(name, backup_suffix, rewritten, context, run);
    };
    for (const std::string& pattern : file_arguments) {
        const size_t found = search_pattern(pattern, no_output, platform::system_directory_services(), rewrite, run);
        if (found == 0 && !name_has_wildcard(pattern))
            run.reporter.error("no input file found: %s", pattern.c_str());
    }
}

}  // namespace velm
