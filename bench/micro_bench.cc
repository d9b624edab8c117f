// Microbenchmarks of velm's line loop and of each filter on the lines of the
// benchmark corpus (Google Benchmark). The corpus is the file named by
// VELM_BENCH_CORPUS, or an 8 MB corpus of seed 1 made at start-up.
//
//   Filter/<letter>    one filter over every line of the corpus, the line
//                      copied into the line buffer first (Filter/copy is that
//                      copy alone, to subtract)
//   LineLoop/<chain>   filter_input over the whole corpus file into /dev/null
//   Columns/<encoding> the characters and columns of the whole corpus, in
//                      that encoding's form, walked through its text
//                      encoding type (Columns/sjis-by-hand is the loop the
//                      Shift-JIS filters write today, to compare)
//   Convert/<from>-<to>  the corpus converted line by line (each line up to
//                      and with its LF, as read) into one buffer; the bytes
//                      counted are those of the source: the corpus, or its
//                      UTF-8 form for utf8-sjis

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/byte_buffer.h"
#include "common/filter_settings.h"
#include "common/text_encoding.h"
#include "common/text_conversion.h"
#include "corpus_generator.h"
#include "driver/loop/filter_table.h"
#include "driver/loop/line_pass.h"
#include "driver/loop/output_stream.h"
#include "driver/loop/piece_reader.h"
#include "driver/run/line_loop.h"
#include "platform/file_io.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"
#include "support/filter_letters.h"

namespace {

using velm::LineBuffer;

struct Corpus {
    std::string path;
    std::string text;
    bool temporary = false;
    /// The pieces the line loop hands to the chain, line ends already CR LF.
    std::vector<std::string> lines;
};

Corpus& corpus()
{
    static Corpus c;
    return c;
}

std::string read_file(const std::string& path)
{
    std::string text;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        text.append(block, got);
    std::fclose(f);
    return text;
}

void write_file(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string temporary_path(const char* stem)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/" + stem + "XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    ::close(fd);
    return name.data();
}

void load_corpus()
{
    Corpus& c = corpus();
    if (const char* path = std::getenv("VELM_BENCH_CORPUS")) {
        c.path = path;
    } else {
        c.path = temporary_path("velm-bench-corpus-");
        c.temporary = true;
        std::FILE* f = std::fopen(c.path.c_str(), "wb");
        velm::bench::write_corpus(f, 1, 8000000);
        std::fclose(f);
    }
    c.text = read_file(c.path);

    // Cut as the line loop cuts: after each LF (or after kLinePieceSize
    // bytes, which the corpus never reaches); then the line loop's
    // normalisation.
    LineBuffer line;
    size_t at = 0;
    while (at < c.text.size()) {
        size_t n = c.text.size() - at;
        if (n > velm::kLinePieceSize)
            n = velm::kLinePieceSize;
        const void* lf = std::memchr(c.text.data() + at, '\n', n);
        if (lf != nullptr)
            n = static_cast<size_t>(static_cast<const char*>(lf) - (c.text.data() + at)) + 1;
        line.assign(reinterpret_cast<const unsigned char*>(c.text.data() + at), n);
        velm::normalize_line_end(line);
        velm::remove_ctrl_z(line);
        c.lines.emplace_back(reinterpret_cast<const char*>(line.data()), line.size());
        at += n;
    }
}

/// The settings every benchmark filters with.
velm::FilterSettings bench_settings;
velm::Reporter bench_reporter;

void run_filter(benchmark::State& state, velm::FilterFunction filter)
{
    velm::FilterContext context(bench_settings);
    LineBuffer line;
    for (auto _ : state) {
        for (const std::string& text : corpus().lines) {
            line.assign(reinterpret_cast<const unsigned char*>(text.data()), text.size());
            if (filter != nullptr)
                filter(line, context);
            benchmark::DoNotOptimize(line.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus().text.size()));
}

void run_line_loop(benchmark::State& state, const std::string& chain)
{
    bench_settings.chain.letters = chain;
    velm::FilterContext context(bench_settings);
    int error = 0;
    const velm::platform::FileHandle null = velm::platform::create_for_writing("/dev/null", error);
    if (null == velm::platform::kNoFile) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        const velm::RunOptions options;
        velm::OutputStream output(null, "/dev/null", false, bench_reporter);
        velm::filter_input(corpus().path, output, context, velm::RunContext{options, bench_reporter});
        output.flush();
    }
    velm::platform::close_file(null, error);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(corpus().text.size()));
    bench_settings.chain.letters.clear();
}

/// The corpus converted from CP932 to the system's iconv encoding `to`; a
/// byte that it cannot convert stays as it is.
std::string corpus_in(const char* to)
{
    const std::string& text = corpus().text;
    if (std::strcmp(to, "CP932") == 0)
        return text;
    iconv_t converter = iconv_open(to, "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::perror(to);
        std::exit(1);
    }
    std::string out(text.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t in_left = text.size();
    char* o = &out[0];
    size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(converter, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1)) {
            if (errno == E2BIG || out_left == 0)
                break;
            *o++ = *in++;  // not in the target: kept as a broken byte
            --in_left;
            --out_left;
        }
    }
    iconv_close(converter);
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

template <typename Text>
void run_columns(benchmark::State& state, const char* iconv_name)
{
    const std::string text = corpus_in(iconv_name);
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    for (auto _ : state) {
        size_t columns = 0;
        for (const unsigned char* p = begin; p != end;) {
            const size_t length = Text::char_length(p, end);
            columns += static_cast<size_t>(Text::columns(p, length));
            p += length;
        }
        benchmark::DoNotOptimize(columns);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void run_columns_by_hand(benchmark::State& state)
{
    const std::string& text = corpus().text;
    const unsigned char* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    for (auto _ : state) {
        size_t columns = 0;
        for (const unsigned char* p = begin; p != end;) {
            const size_t length = velm::is_sjis_lead(*p) && end - p >= 2 ? 2 : 1;
            columns += length;
            p += length;
        }
        benchmark::DoNotOptimize(columns);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void run_conversion(benchmark::State& state, velm::Encoding from, velm::Encoding to)
{
    std::string source = corpus().text;
    if (from.name() != velm::Encoding::Name::kShiftJis) {
        source.clear();
        velm::convert_text(velm::Encoding(velm::Encoding::Name::kShiftJis), from, corpus().text, source);
    }
    // Where each line ends, found once: the converter's time alone is measured.
    std::vector<size_t> ends;
    for (size_t at = 0; at < source.size();) {
        const void* lf = std::memchr(source.data() + at, '\n', source.size() - at);
        at = lf != nullptr ? static_cast<size_t>(static_cast<const char*>(lf) - source.data()) + 1 : source.size();
        ends.push_back(at);
    }
    std::vector<unsigned char> out(velm::max_converted_size(source.size()));
    const auto* text = reinterpret_cast<const unsigned char*>(source.data());
    size_t marks = 0;
    for (auto _ : state) {
        unsigned char* o = out.data();
        size_t begin = 0;
        for (size_t end : ends) {
            velm::ConversionResult r = velm::convert_text(from, to, text + begin, text + end, o);
            o = r.end;
            marks += r.marks;
            begin = end;
        }
        benchmark::DoNotOptimize(o);
        benchmark::ClobberMemory();
    }
    state.counters["marks"] = static_cast<double>(marks) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    load_corpus();

    // The x and D filters get the pairs the harness's jobs use.
    velm::set_string_change(bench_settings, "abc", "XYZ");
    const std::string dictionary_path = temporary_path("velm-bench-dict-");
    write_file(dictionary_path, velm::bench::velm_dictionary_text(velm::bench::make_dictionary(1, 256)));
    bench_settings.dictionary_path = dictionary_path;
    velm::load_dictionary(bench_settings, bench_reporter);

    benchmark::RegisterBenchmark("Filter/copy", run_filter, nullptr);
    for (const char* letter = "ebcjdtzawCRxD"; *letter != '\0'; ++letter) {
        const std::string name = std::string("Filter/") + *letter;
        benchmark::RegisterBenchmark(name.c_str(), run_filter, velm::filter_for_letter(*letter));
    }
    for (const char* chain : {"", "d", "ebcjdz"}) {
        const std::string name = std::string("LineLoop/") + (*chain != '\0' ? chain : "none");
        benchmark::RegisterBenchmark(name.c_str(), run_line_loop, std::string(chain));
    }
    benchmark::RegisterBenchmark("Columns/sjis-by-hand", run_columns_by_hand);
    benchmark::RegisterBenchmark("Columns/sjis", run_columns<velm::ShiftJisText>, "CP932");
    benchmark::RegisterBenchmark("Columns/utf-8", run_columns<velm::Utf8Text>, "UTF-8");
    benchmark::RegisterBenchmark("Columns/euc-jp", run_columns<velm::EucJpText>, "EUC-JP");
    const velm::Encoding sjis{velm::Encoding::Name::kShiftJis}, utf8{velm::Encoding::Name::kUtf8},
        euc{velm::Encoding::Name::kEucJp};
    benchmark::RegisterBenchmark("Convert/sjis-utf8", run_conversion, sjis, utf8);
    benchmark::RegisterBenchmark("Convert/utf8-sjis", run_conversion, utf8, sjis);
    benchmark::RegisterBenchmark("Convert/sjis-euc", run_conversion, sjis, euc);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::remove(dictionary_path.c_str());
    if (corpus().temporary)
        std::remove(corpus().path.c_str());
    return 0;
}
