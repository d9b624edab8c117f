#include "driver/run/line_loop.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/output_stream.h"
#include "driver/threads/parallel_loop.h"
#include "driver/loop/piece_reader.h"
#include "driver/loop/stream_sink.h"
#include "driver/loop/filter_table.h"
#include "driver/run/first_block.h"
#include "platform/directory_services.h"
#include "platform/message_encoding.h"

namespace velm {

namespace {

/// Around every read of an input that is no regular file: hands what was
/// written so far to the system first, as someone may wait for that output
/// before writing more input (a pipe, a terminal); and counts the reads for
/// the hand-over.
class SequentialReads : public ReadWatcher {
public:
    SequentialReads(OutputStream* flushed, HandOverRule& hand_over) : flushed_(flushed), hand_over_(hand_over) {}
    void before_read() override
    {
        if (flushed_ != nullptr)
            flushed_->flush();
    }
    void after_read(size_t asked, long got) override { hand_over_.saw_read(asked, got); }

private:
    OutputStream* flushed_;
    HandOverRule& hand_over_;
};

/// Filters the open input (standard input for the empty name) into the
/// output; messages name it shown.
/// The first block is read here unless given (read and looked at already).
InputResult filter_opened(platform::FileHandle input, const std::string& name, const std::string& shown,
                          OutputStream& output, FilterContext& context, const RunContext& run,
                          const FirstBlock* given = nullptr)
{
    LineBuffer line;
    if (!line.ok())
        return InputResult();
    const FilterSettings& settings = context.settings;
    const bool is_stdin = name.empty();
    InputReports reports(is_stdin ? "stdin" : shown.c_str(), run.reporter);
    InputResult& result = reports.result;
    result.opened = true;
    const uint64_t written_before = output.bytes_written();

    // Every input begins with the sequential loop, which hands the rest over
    // to the threads once enough of it keeps coming (a large regular file
    // after a first look at it), enough of what it saw needed filters, and
    // its own clock says that the filters took enough of its time for the
    // threads to pay: a small file starts no thread, a pipe or a terminal
    // that brings a line now and then is answered line by line, input that
    // mostly goes out as it came is copied at the speed of one thread, and
    // so is input whose chain costs little beside reading and writing it
    // (an output that takes the bytes slowly included).
    // A chain without filters only copies, which more threads do no faster.
    const platform::FileIdentity identity = platform::identify(input);
    const ParallelSizes sizes = parallel_sizes(run.environment);
    bool threads_help = false;
    for (char letter : settings.chain.letters)
        threads_help = threads_help || find_filter_letter(letter) != nullptr;
    const bool may_take_threads = run.options.jobs > 1 && threads_help;
    const bool large_file = identity.valid && identity.size >= sizes.start;
    const bool threads_from_start = may_take_threads && large_file && sizes.probe == 0;
    // The first block is looked at before any line of it is filtered, then
    // handed to the loop; it is read as the loop that takes it reads.
    FirstBlock read_here;
    if (given == nullptr) {
        read_here = read_first_block(input, identity.valid, identity.valid ? nullptr : &output,
                                     threads_from_start ? &run.environment : nullptr);
        report_other_text(read_here, reports.name, run.options.encoding, run.reporter);
    }
    // Kept line ends are those of the first line, looked for before any
    // line is written, so that every line of the input, whatever the
    // threads, goes out in one form.
    const bool keeps_line_ends = settings.line_ends == LineEndMode::kKeep;
    if (given != nullptr && keeps_line_ends && !given->at_end && given->error == 0 &&
        std::memchr(given->bytes.data(), '\n', given->bytes.size()) == nullptr) {
        read_here = *given;
        given = nullptr;
    }
    if (keeps_line_ends && given == nullptr)
        read_to_first_line_end(read_here, input, threads_from_start ? &run.environment : nullptr);
    const FirstBlock& first = given != nullptr ? *given : read_here;
    const unsigned char* const first_bytes = reinterpret_cast<const unsigned char*>(first.bytes.data());
    context.lf_line_ends = writes_lf_line_ends(settings.line_ends, first_bytes, first.bytes.size(), first.at_end);
    output.write_lf_line_ends(context.lf_line_ends);
    if (threads_from_start && first.error == 0 && !first.at_end) {
        LoopThreads own;
        filter_in_parallel(input, true, first_bytes, first.bytes.size(), output, reports, context, line,
                           run.options.jobs, run.environment, run.threads != nullptr ? *run.threads : own);
    } else {
        // What the reader read and did not give when it handed over; the
        // reader's block goes before the threads take their memory.
        std::string rest;
        bool handed_over = false;
        {
            PieceReader reader(input, settings);
            if (!reader.begin_with(first_bytes, first.bytes.size(), first.at_end, first.error))
                throw std::bad_alloc();
            const LineSteps steps(reader, settings);
            // A large file is looked at for a while: threads take over only
            // where enough of it needs the filters.
            StreamSink sink(output, reports,
                            HandOverRule(may_take_threads ? (large_file ? sizes.probe : sizes.start) : 0,
                                         sizes.least_filtered_percent, run.options.jobs, sizes.least_gain));
            if (identity.valid)
                sink.rule().expect(identity.size);
            SequentialReads reads(identity.valid ? nullptr : &output, sink.rule());
            reader.watch_reads(&reads);
            handed_over = filter_lines(reader, steps, context, line, sink);
            result.bytes_in += sink.bytes_in();
            if (handed_over)
                rest.assign(reinterpret_cast<const char*>(reader.rest()), reader.rest_size());
            else if (reader.error() != 0)
                run.reporter.error("read error: %s: %s", reports.name, platform::error_text(reader.error()).c_str());
            if (!handed_over)
                result.read_error = reader.error();
        }
        if (handed_over) {
            LoopThreads own;
            filter_in_parallel(input, identity.valid, reinterpret_cast<const unsigned char*>(rest.data()),
                               rest.size(), output, reports, context, line, run.options.jobs, run.environment,
                               run.threads != nullptr ? *run.threads : own);
        }
    }

    result.bytes_out = output.bytes_written() - written_before;
    result.write_failed = output.failed();
    return result;
}

}  // namespace

namespace {

/// Filters the file of that name, opened by open: traced first, and an open
/// that fails is reported with the path it is shown by.
template <typename Open>
InputResult filter_named(const std::string& name, const std::string& shown, const Open& open, OutputStream& output,
                         FilterContext& context, const RunContext& run)
{
    if (run.options.verbose)
        write_format("input file:%s\n", name.c_str());
    int error = 0;
    const platform::FileHandle input = open(error);
    if (input == platform::kNoFile) {
        if (const char* text = input_open_failed_text(platform::message_language()))
            run.reporter.japanese(text);
        run.reporter.error("cannot open input: %s: %s", shown.c_str(), platform::error_text(error).c_str());
        return InputResult();
    }
    const InputResult result = filter_opened(input, name, shown, output, context, run);
    platform::close_file(input, error);
    return result;
}

}  // namespace

InputResult filter_input(const std::string& name, OutputStream& output, FilterContext& context, const RunContext& run,
                         const std::string& shown_name)
{
    // Messages name a file that the search found by its path; the trace
    // names it as it was opened.
    const std::string& shown = shown_name.empty() ? name : shown_name;
    if (name.empty()) {
        if (run.options.verbose)
            write_text("input file :stdin\n");
        return filter_opened(platform::standard_input(), name, shown, output, context, run);
    }
    return filter_named(
        name, shown, [&name](int& error) { return platform::open_input_file(name.c_str(), error); }, output, context,
        run);
}

InputResult filter_input(platform::DirectoryServices& services, const platform::Directory& directory,
                         const std::string& name, OutputStream& output, FilterContext& context, const RunContext& run,
                         const std::string& shown_name)
{
    return filter_named(
        name, shown_name, [&](int& error) { return services.open_input(directory, name, error); }, output, context,
        run);
}

InputResult filter_open_input(platform::FileHandle input, const FirstBlock& first, const std::string& name,
                              OutputStream& output, FilterContext& context, const RunContext& run,
                              const std::string& shown_name)
{
    return filter_opened(input, name, shown_name.empty() ? name : shown_name, output, context, run, &first);
}

}  // namespace velm
