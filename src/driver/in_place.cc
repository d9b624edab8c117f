#include "driver/in_place.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "driver/file_search.h"
#include "driver/line_loop.h"
#include "driver/output_stream.h"
#include "platform/directory_services.h"
#include "platform/file_replace.h"

namespace velm {

namespace {

RewriteStepSeam before_replace_seam = nullptr;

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

/// Runs the line loop on the open file and tells whether it reported a
/// failure (the file could not be read whole, or a line met the ceiling).
/// The run's failure status is left as it would be without the question.
bool filter_reports_failure(const platform::Original& original, OutputStream& output, FilterContext& context)
{
    const bool failed_before = run_failed();
    reset_run_status();
    filter_open_input(original.file, original.name, output, context);
    const bool failed = run_failed();
    if (failed_before)
        mark_failed();
    return failed;
}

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

void report_cannot_rewrite(const std::string& name, const std::string& reason)
{
    report_error("cannot rewrite %s: %s", name.c_str(), reason.c_str());
}

bool ends_with(const std::string& name, const std::string& suffix)
{
    return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Says on standard output that a dry run would rewrite the file.
void report_would_rewrite(const std::string& name)
{
    static bool write_failed = false;
    const std::string line = "would rewrite: " + name + "\n";
    int error = 0;
    if (!platform::write_bytes(platform::standard_output(), line.data(), line.size(), error)) {
        if (!write_failed)
            report_error("write error: stdout: %s", platform::error_text(error).c_str());
        write_failed = true;
        mark_failed();
    }
}

/// Opens the original for a rewrite, reporting what refuses it; false when
/// it is not to be rewritten.
bool open_checked(const std::string& name, platform::Original& original)
{
    platform::RewriteRefusal refusal = platform::RewriteRefusal::none;
    int error = 0;
    if (platform::open_original(name, original, refusal, error))
        return true;
    switch (refusal) {
    case platform::RewriteRefusal::symbolic_link:
        // Never followed, wherever it leads; passing it over is no failure.
        write_format("velm: passed over, a symbolic link: %s\n", name.c_str());
        break;
    case platform::RewriteRefusal::read_only:
        report_error("not rewritten, read-only: %s", name.c_str());
        break;
    case platform::RewriteRefusal::other_links:
        report_error("not rewritten, has other links: %s", name.c_str());
        break;
    case platform::RewriteRefusal::not_regular:
        report_cannot_rewrite(name, platform::error_text(platform::kErrorNotRegularFile));
        break;
    case platform::RewriteRefusal::none:
        report_cannot_rewrite(name, platform::error_text(error));
        break;
    }
    return false;
}

}  // namespace

void rewrite_in_place(const std::string& name, const std::string& backup_suffix,
                      std::vector<platform::FileIdentity>& rewritten, FilterContext& context)
{
    if (!backup_suffix.empty() && ends_with(name, backup_suffix)) {
        if (context.settings.verbose)
            write_format("passed over, a backup:%s\n", name.c_str());
        return;
    }
    platform::Original original;
    if (!open_checked(name, original))
        return;
    const OriginalClosedAtEnd original_closed{original};
    if (std::find(rewritten.begin(), rewritten.end(), original.identity) != rewritten.end())
        return;  // a file this run has written, or kept as a backup, already

    // The comparison reads the same file through a handle of its own.
    int error = 0;
    const platform::FileHandle compared = platform::reopen_original(original, error);
    if (compared == platform::kNoFile) {
        report_cannot_rewrite(name, "it changed while being rewritten");
        return;
    }
    const ClosedAtEnd compared_closed{compared};

    const bool dry_run = context.settings.dry_run != 0;
    platform::Replacement replacement;
    platform::FileHandle written_to = platform::kNoFile;
    if (dry_run) {
        if (platform::could_begin_replacement(original, error))
            written_to = platform::open_null_output(error);
    } else if (platform::begin_replacement(original, replacement, error)) {
        written_to = replacement.file;
    }
    if (written_to == platform::kNoFile) {
        report_cannot_rewrite(name, platform::error_text(error));
        return;
    }
    const ClosedAtEnd null_closed{dry_run ? written_to : platform::kNoFile};

    SameAsOriginal same(compared);
    bool filter_failed;
    bool write_failed;
    int write_error;
    {
        OutputStream output(written_to, name, false);
        output.keep_failures_quiet();
        output.write_lf_line_ends(context.settings.lf_line_ends != 0);
        output.observe([&same](const unsigned char* data, size_t n) { same.see(data, n); });
        filter_failed = filter_reports_failure(original, output, context);
        output.close();
        write_failed = output.failed();
        write_error = output.error();
    }
    if (write_failed || filter_failed) {
        platform::discard_replacement(replacement);
        report_cannot_rewrite(name, write_failed ? platform::error_text(write_error)
                                                 : std::string("its text could not be filtered whole"));
        return;
    }
    if (same.same_at_end()) {
        platform::discard_replacement(replacement);
        if (context.settings.verbose)
            write_format("unchanged:%s\n", name.c_str());
        return;
    }
    if (dry_run) {
        report_would_rewrite(name);
        return;
    }
    if (before_replace_seam != nullptr)
        before_replace_seam(name);
    const platform::FileIdentity written = platform::identify(replacement.file);
    const platform::CommitResult result = platform::commit_replacement(replacement, original, backup_suffix, error);
    if (result != platform::CommitResult::committed) {
        platform::discard_replacement(replacement);
        report_cannot_rewrite(name, result == platform::CommitResult::changed ? std::string("it changed while being rewritten")
                                                                              : platform::error_text(error));
        return;
    }
    rewritten.push_back(written);
    // The original lives on as the backup, which is never an input.
    if (!backup_suffix.empty())
        rewritten.push_back(original.identity);
    if (context.settings.verbose)
        write_format("rewritten:%s\n", name.c_str());
}

void set_before_replace_seam(RewriteStepSeam seam) { before_replace_seam = seam; }

void run_group_in_place(const std::vector<std::string>& file_arguments, const std::string& backup_suffix)
{
    FilterContext context(settings);
    if (!context.scratch.ok())
        return;
    std::vector<platform::FileIdentity> rewritten;
    // The search takes an output, to pass it over as an input; a group that
    // rewrites in place has none, and this one is never written.
    OutputStream no_output(platform::kNoFile, "", false);
    const FoundFileAction rewrite = [&](const std::string& name, OutputStream&) {
        rewrite_in_place(name, backup_suffix, rewritten, context);
    };
    for (const std::string& pattern : file_arguments) {
        const size_t found = search_pattern(pattern, no_output, platform::system_directory_services(), rewrite);
        if (found == 0 && !name_has_wildcard(pattern))
            report_error("no input file found: %s", pattern.c_str());
    }
}

}  // namespace velm
