#include "driver/line_loop.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "common/byte_classes.h"
#include "common/byte_scan.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/line_pass.h"
#include "driver/output_stream.h"
#include "driver/parallel_loop.h"
#include "driver/piece_reader.h"
#include "filters/filter_table.h"

namespace velm {

void normalize_line_end(LineBuffer& line)
{
    const size_t n = line.size();
    if (n == 0)
        return;
    unsigned char* p = line.data();
    if (p[n - 1] == CR) {
        if (line.reserve(n + 1)) {
            p = line.data();
            p[n] = LF;
            line.set_size(n + 1);
        }
    } else if (p[n - 1] == LF && (n < 2 || p[n - 2] != CR)) {
        if (line.reserve(n + 1)) {
            p = line.data();
            p[n - 1] = CR;
            p[n] = LF;
            line.set_size(n + 1);
        }
    }
}

void remove_ctrl_z(LineBuffer& line)
{
    unsigned char* p = line.data();
    unsigned char* const end = p + line.size();
    unsigned char* out = p + (find_first(p, end, CTRL_Z) - p);
    if (out == end)
        return;
    for (const unsigned char* in = out; in != end; ++in) {
        if (*in != CTRL_Z)
            *out++ = *in;
    }
    line.set_size(static_cast<size_t>(out - p));
}

bool load_piece(LineBuffer& line, const unsigned char* p, size_t n)
{
    if (!line.reserve(n + 1)) {
        // Memory ran out for the line (a piece is far below the ceiling).
        const bool whole = line.assign(p, n);
        normalize_line_end(line);
        return whole;
    }
    unsigned char* const d = line.data();
    std::memcpy(d, p, n);
    size_t size = n;
    if (n != 0) {
        if (p[n - 1] == CR) {
            d[size++] = LF;
        } else if (p[n - 1] == LF && (n < 2 || p[n - 2] != CR)) {
            d[n - 1] = CR;
            d[size++] = LF;
        }
    }
    line.set_size(size);
    return true;
}

void InputReports::report_pieces()
{
    if (!pieces_reported)
        report_error("line longer than %zu bytes, filtered in pieces: %s", kLinePieceSize, name);
    pieces_reported = true;
}

void InputReports::report_cut()
{
    if (!cut_reported)
        report_error("line too long, cut at %zu bytes: %s", kLineCeiling, name);
    cut_reported = true;
}

LineSteps::LineSteps(PieceReader& reader, const FilterSettings& settings)
{
    // Ctrl-Z, which the line loop itself removes, is watched first so that it
    // always has a bit: a line that holds one is never written as it came.
    ctrl_z = reader.watch(byte_trigger<CTRL_Z>);
    steps.reserve(settings.chain.count());
    for (char letter : settings.chain.letters) {
        if (const FilterLetter* entry = find_filter_letter(letter)) {
            const TriggerFinder trigger = entry->trigger != nullptr ? entry->trigger(settings) : nullptr;
            steps.push_back({entry->filter, trigger != nullptr ? reader.watch(trigger) : 0});
        }
    }
    bool every_step_triggered = true;
    for (const Step& step : steps)
        every_step_triggered = every_step_triggered && step.trigger != 0;
    if (every_step_triggered)
        reader.gather_quiet_runs();
}

namespace {

/// The sink of the sequential line loop: the output stream itself, and the
/// reports made at once. It hands the rest of the input over to the parallel
/// loop once the reader found enough input waiting (when it was asked to
/// look).
class StreamSink {
public:
    StreamSink(OutputStream& output, InputReports& reports, PieceReader& reader, unsigned least_filtered_percent)
        : output_(output), reports_(reports), reader_(reader), least_percent_(least_filtered_percent)
    {
    }
    void write(const unsigned char* p, size_t n) { output_.write(p, n); }
    bool stopped() const { return output_.failed(); }
    void pieces() { reports_.report_pieces(); }
    void cut() { reports_.report_cut(); }
    void passed(size_t n) { passed_ += n; }
    void filtered(size_t n) { filtered_ += n; }
    /// True once enough input is waiting and enough of what was seen went
    /// through filters; when too little did, the count begins anew.
    bool hand_over()
    {
        if (!reader_.input_waiting())
            return false;
        const unsigned long long seen = static_cast<unsigned long long>(passed_) + filtered_;
        if (static_cast<unsigned long long>(filtered_) * 100 >= seen * least_percent_)
            return true;
        reader_.recount_waiting_input();
        passed_ = filtered_ = 0;
        return false;
    }

private:
    OutputStream& output_;
    InputReports& reports_;
    PieceReader& reader_;
    unsigned least_percent_;
    size_t passed_ = 0;
    size_t filtered_ = 0;
};

/// Filters the open input (standard input for the empty name) into the output.
void filter_opened(platform::FileHandle input, const std::string& name, OutputStream& output, FilterContext& context)
{
    LineBuffer line;
    if (!line.ok())
        return;
    const FilterSettings& settings = context.settings;
    const bool is_stdin = name.empty();
    InputReports reports(is_stdin ? "stdin" : name.c_str());

    // Every input begins with the sequential loop, which hands the rest over
    // to the threads once enough of it keeps coming (a large regular file
    // after a first look at it) and enough of what it saw needed filters:
    // a small file starts no thread, a pipe or a terminal that brings a line
    // now and then is answered line by line, and input that mostly goes out
    // as it came is copied at the speed of one thread.
    // A chain without filters only copies, which more threads do no faster.
    const platform::FileIdentity identity = platform::identify(input);
    const ParallelSizes sizes = parallel_sizes();
    bool threads_help = false;
    for (char letter : settings.chain.letters)
        threads_help = threads_help || find_filter_letter(letter) != nullptr;
    const bool may_take_threads = settings.jobs > 1 && threads_help;
    const bool large_file = identity.valid && identity.size >= sizes.start;
    if (may_take_threads && large_file && sizes.probe == 0) {
        filter_in_parallel(input, true, nullptr, 0, output, reports, settings);
    } else {
        // What the reader read and did not give when it handed over; the
        // reader's block goes before the threads take their memory.
        std::string rest;
        bool handed_over = false;
        {
            PieceReader reader(input, settings);
            const LineSteps steps(reader, settings);
            // Someone may wait for the output before writing more of an
            // input that is no regular file: a pipe, a terminal.
            if (!identity.valid)
                reader.flush_before_reads(output);
            // A large file is looked at for a while: threads take over only
            // where enough of it needs the filters.
            if (may_take_threads)
                reader.count_waiting_input(large_file ? sizes.probe : sizes.start);
            StreamSink sink(output, reports, reader, sizes.least_filtered_percent);
            handed_over = filter_lines(reader, steps, context, line, sink);
            if (handed_over)
                rest.assign(reinterpret_cast<const char*>(reader.rest()), reader.rest_size());
            else if (reader.error() != 0)
                report_error("read error: %s: %s", reports.name, platform::error_text(reader.error()).c_str());
        }
        if (handed_over) {
            filter_in_parallel(input, identity.valid, reinterpret_cast<const unsigned char*>(rest.data()),
                               rest.size(), output, reports, settings);
        }
    }
}

}  // namespace

void filter_input(const std::string& name, OutputStream& output, FilterContext& context)
{
    if (name.empty()) {
        if (context.settings.verbose)
            write_text("input file :stdin\n");
        filter_opened(platform::standard_input(), name, output, context);
        return;
    }
    if (context.settings.verbose)
        write_format("input file:%s\n", name.c_str());
    int error = 0;
    const platform::FileHandle input = platform::open_input_file(name.c_str(), error);
    if (input == platform::kNoFile) {
        write_japanese_text(kInputOpenFailedText);
        report_error("cannot open input: %s: %s", name.c_str(), platform::error_text(error).c_str());
        return;
    }
    filter_opened(input, name, output, context);
    platform::close_file(input, error);
}

void filter_open_input(platform::FileHandle input, const std::string& name, OutputStream& output,
                       FilterContext& context)
{
    if (context.settings.verbose)
        write_format("input file:%s\n", name.c_str());
    filter_opened(input, name, output, context);
}

}  // namespace velm
