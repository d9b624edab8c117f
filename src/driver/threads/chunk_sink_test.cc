#include "driver/threads/chunk_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/messages.h"
#include "driver/loop/input_result.h"
#include "driver/loop/output_stream.h"
#include "platform/file_io.h"
#include "support/test_support.h"

namespace velm {
namespace {

using test::hex;
using test::settings;

/// A chunk of the given bytes, as a thread of the pool reads it.
void fill(Chunk& chunk, const std::string& bytes)
{
    chunk.input.clear();
    ASSERT_TRUE(chunk.input.append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
    chunk.number = 1;
    chunk.clear_result();
}

/// An output file of the test's directory and what it was given.
class Written {
public:
    Written(const test::TempDir& dir, const char* name) : dir_(dir), name_(name), reports_("in", reporter_)
    {
        int error = 0;
        output_.reset(new OutputStream(platform::create_for_writing(dir.file(name).c_str(), error), name, true,
                                       reporter_));
    }
    OutputStream& output() { return *output_; }
    InputReports& reports() { return reports_; }
    std::string bytes()
    {
        output_->close();
        return dir_.read(name_);
    }

private:
    const test::TempDir& dir_;
    const char* name_;
    Reporter reporter_;
    InputReports reports_;
    std::unique_ptr<OutputStream> output_;
};

/// What the writer alone makes of the bytes, as of a chunk given up at its
/// start: the bytes the sequential loop gives.
std::string alone(const std::string& bytes)
{
    test::TempDir dir;
    Written out(dir, "out");
    Chunk chunk;
    fill(chunk, bytes);
    chunk.state = Chunk::kToFinish;
    ChunkShared shared(out.output(), out.reports(), static_cast<size_t>(-1), platform::system_environment());
    FilterContext context(settings);
    LineBuffer line;
    LineSteps steps;
    write_chunk(shared, settings, chunk, ChunkFiltering::kAlone, context, line, steps);
    return out.bytes();
}

/// What one chunk of the test gave: how far its thread got, the bytes and
/// input count of the lines it kept, and the chunk's bytes and input count
/// once the writer wrote those and finished the rest.
struct Outcome {
    ChunkFiltered filtered;
    size_t stopped_at;
    std::string kept;
    uint64_t kept_bytes_in;
    std::string written;
    uint64_t written_bytes_in;
};

/// Filters bytes as a thread of the pool does, with the result cap, the
/// limit of what may wait in all and the thread's share given, the chunk
/// being the writer's next, then lets the writer write the chunk as the pool
/// does. With job_ended, the job ended before: the thread waits for room no
/// more.
Outcome through_thread(const std::string& bytes, size_t cap, size_t waiting_limit, size_t share, bool job_ended)
{
    test::TempDir dir;
    Written kept(dir, "kept");
    Written written(dir, "written");
    Outcome outcome{};
    Chunk chunk;
    fill(chunk, bytes);
    ChunkShared shared(written.output(), written.reports(), cap, platform::system_environment());
    shared.buffered_limit = waiting_limit;
    if (job_ended)
        shared.end_waits();
    {
        FilterTools tools(settings);
        tools.limit_growth(share);
        outcome.filtered = filter_chunk(ChunkFiltering::kKept, shared, settings, chunk, 0, tools);
    }
    outcome.stopped_at = chunk.stopped_at;
    write_chunk_result(chunk, kept.output(), kept.reports());
    outcome.kept = kept.bytes();
    outcome.kept_bytes_in = kept.reports().result.bytes_in;
    chunk.state = outcome.filtered == ChunkFiltered::kWhole ? Chunk::kToWrite : Chunk::kToFinish;
    FilterContext context(settings);
    LineBuffer line;
    LineSteps steps;
    write_chunk(shared, settings, chunk, ChunkFiltering::kAlone, context, line, steps);
    outcome.written = written.bytes();
    outcome.written_bytes_in = written.reports().result.bytes_in;
    EXPECT_EQ(0u, shared.buffered.load()) << "what the result counted as waiting was not taken off";
    return outcome;
}

TEST(ChunkSink, AThreadThatGivesItsChunkUpKeepsExactlyTheLinesBeforeTheStop) {
    // d makes each TAB 8 columns: a line that its tabs make pass the cap,
    // the results waiting in all once the job ended, or the thread's share
    // of memory is given up whole, and the chunk stops at its start; the
    // chunk the writer writes next goes on past what may wait in all, as the
    // writer waits for it. What the thread keeps is
    // the bytes of the lines before it, however the result's runs were
    // joined (a run of made bytes that the given-up line had grown must
    // shrink back), and counts their input bytes alone.
    settings.chain.letters = "d";
    settings.tab_width = 8;
    const std::string plain = "p\r\n";
    const std::string one_tab = "\tq\r\n";  // 11 bytes once filtered
    const std::string wide = std::string(9000, '\t') + "r\r\n";  // 72,003 bytes
    struct Case {
        const char* what;
        std::string input;
        size_t cap;
        size_t waiting_limit;
        size_t share;
        bool job_ended;
        ChunkFiltered filtered;
        size_t stopped_at;
    };
    const size_t none = static_cast<size_t>(-1);
    const Case cases[] = {
        {"passes the cap", plain + one_tab + "\t\t\tr\r\n" + plain, 30, none, none, false, ChunkFiltered::kOverCap,
         plain.size() + one_tab.size()},
        {"the first line passes the cap", "\t\t\tr\r\n" + plain, 20, none, none, false, ChunkFiltered::kOverCap, 0},
        {"passes what may wait in all once the job ended", plain + one_tab + wide + plain, 8u << 20, 0, none, true,
         ChunkFiltered::kOverCap, plain.size() + one_tab.size()},
        {"passes what may wait in all in the writer's turn", plain + one_tab + wide + plain, 8u << 20, 0, none, false,
         ChunkFiltered::kWhole, 0},
        {"passes the thread's share", one_tab + plain + wide + plain, 8u << 20, none, 4096, false,
         ChunkFiltered::kOverShare, one_tab.size() + plain.size()},
        {"passes nothing", plain + one_tab + wide + plain, 8u << 20, none, none, false, ChunkFiltered::kWhole, 0},
    };
    for (const Case& c : cases) {
        const Outcome got = through_thread(c.input, c.cap, c.waiting_limit, c.share, c.job_ended);
        EXPECT_EQ(static_cast<int>(c.filtered), static_cast<int>(got.filtered)) << c.what;
        const size_t end = c.filtered == ChunkFiltered::kWhole ? c.input.size() : c.stopped_at;
        if (c.filtered != ChunkFiltered::kWhole) {
            EXPECT_EQ(c.stopped_at, got.stopped_at) << c.what;
        }
        EXPECT_EQ(hex(alone(c.input.substr(0, end))), hex(got.kept)) << c.what;
        EXPECT_EQ(end, got.kept_bytes_in) << c.what;
        // The writer writes those lines and filters the rest: the bytes of
        // the whole chunk, each once.
        EXPECT_EQ(hex(alone(c.input)), hex(got.written)) << c.what;
        EXPECT_EQ(c.input.size(), got.written_bytes_in) << c.what;
    }
}

}  // namespace
}  // namespace velm
