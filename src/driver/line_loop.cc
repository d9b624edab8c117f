#include "driver/line_loop.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/portable.h"
#include "common/texts.h"
#include "common/vector_unit.h"
#include "driver/output_stream.h"
#include "filters/cut_filters.h"
#include "filters/line_end.h"
#include "filters/line_layout.h"
#include "filters/tab_space.h"
#include "filters/white_space_cut.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"

#if VELM_X86_VECTORS
#include <emmintrin.h>
#endif

namespace velm {

FilterFunction filter_for_letter(char letter)
{
    switch (letter) {
    case 'e': return cut_escape_sequences;
    case 'b': return cut_backspaces;
    case 'c': return cut_control_codes;
    case 'l': return lf_to_crlf;
    case 'm': return cr_to_crlf;
    case 'j': return zenkaku_space_to_spaces;
    case 'd': return tabs_to_spaces;
    case 't': return spaces_to_tabs;
    case 'z': return cut_right_white_space;
    case 'a': return cut_left_white_space;
    case 'w': return wrap_line;
    case 'C': return center_line;
    case 'R': return right_align_line;
    case 'x': return apply_string_change;
    case 'D': return apply_dictionary;
    default: return nullptr;
    }
}

namespace {

/// The first c in [from, stop), or stop.
template <unsigned char c>
const unsigned char* find_or_stop(const unsigned char* from, const unsigned char* stop)
{
    const void* hit = std::memchr(from, c, static_cast<size_t>(stop - from));
    return hit != nullptr ? static_cast<const unsigned char*>(hit) : stop;
}

/// True when normalize_line_end leaves the n bytes at p (n > 0) as they are:
/// they end in CR LF or in neither CR nor LF.
inline bool ends_normally(const unsigned char* p, size_t n)
{
    const unsigned char last = p[n - 1];
    if (last == LF)
        return n >= 2 && p[n - 2] == CR;
    return last != CR;
}

}  // namespace

TriggerFinder trigger_for_letter(char letter)
{
    // Only filters that change a line just where it holds some byte, or some
    // string of bytes, have one. l and m would have CR and LF, which stand in
    // every line and which no trigger may find.
    switch (letter) {
    case 'e': return find_or_stop<ESC>;
    case 'b': return find_or_stop<BS>;
    case 'c': return find_dropped_control;
    case 'j': return find_zenkaku_pair;
    case 'd': return find_or_stop<TAB>;
    case 'x':
        // A source with a CR or LF in it could be made by the line end step.
        if (settings.string_change_expanded.source.find_first_of("\r\n") != std::string::npos)
            return nullptr;
        return find_string_change_source;
    default: return nullptr;
    }
}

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
    unsigned char* out = static_cast<unsigned char*>(std::memchr(p, CTRL_Z, line.size()));
    if (out == nullptr)
        return;
    for (const unsigned char* in = out; in != end; ++in) {
        if (*in != CTRL_Z)
            *out++ = *in;
    }
    line.set_size(static_cast<size_t>(out - p));
}

void load_piece(LineBuffer& line, const unsigned char* p, size_t n)
{
    if (!line.reserve(n + 1)) {
        // Memory ran out for the line (a piece is far below the ceiling).
        if (!line.assign(p, n))
            line_was_cut = true;
        normalize_line_end(line);
        return;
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
}

PieceReader::PieceReader(platform::FileHandle input)
    : input_(input),
      block_(static_cast<unsigned char*>(std::malloc(kBlockSize))),
      capacity_(block_ != nullptr ? kBlockSize : 0),
      start_(block_),
      stop_(block_),
      first_find_(stop_)
{
    if (block_ == nullptr)
        throw std::bad_alloc();
    watch(find_or_stop<CTRL_Z>);
}

PieceReader::~PieceReader() { std::free(block_); }

unsigned PieceReader::watch(TriggerFinder finder)
{
    for (int i = 0; i < finder_count_; ++i) {
        if (finders_[i] == finder)
            return 1u << i;
    }
    if (finder_count_ == kMaxFinders)
        return 0;
    finders_[finder_count_] = finder;
    next_find_[finder_count_] = finds_stale_ ? stop_ : finder(start_, stop_);
    if (next_find_[finder_count_] < first_find_)
        first_find_ = next_find_[finder_count_];
    return 1u << finder_count_++;
}

void PieceReader::search_finders(bool all)
{
    first_find_ = stop_;
    for (int i = 0; i < finder_count_; ++i) {
        if (all || next_find_[i] < start_)
            next_find_[i] = finders_[i](start_, stop_);
        if (next_find_[i] < first_find_)
            first_find_ = next_find_[i];
    }
}

const unsigned char* PieceReader::piece_end(bool& cut)
{
    cut = false;
    const size_t available = static_cast<size_t>(stop_ - start_);
    const size_t window = available < kLinePieceSize ? available : kLinePieceSize;
    if (no_lf_before_ < window) {
        if (const void* lf = std::memchr(start_ + no_lf_before_, LF, window - no_lf_before_))
            return static_cast<const unsigned char*>(lf) + 1;
        no_lf_before_ = window;
    }
    if (available > kLinePieceSize) {
        // A line longer than a piece; the byte behind the piece tells whether
        // the piece is all of it but its LF.
        const unsigned char* const end = start_ + kLinePieceSize;
        if (end[-1] == CR && end[0] == LF)
            return end + 1;
        cut = true;
        return end;
    }
    if (available > 0 && out_of_room_) {
        // The block could not grow: what it holds is a piece, cut before a
        // last CR so that a CR LF is never parted.
        out_of_room_ = false;
        cut = true;
        return available > 1 && stop_[-1] == CR ? stop_ - 1 : stop_;
    }
    if (at_end_ && available > 0)
        return stop_;
    return nullptr;
}

bool PieceReader::make_room()
{
    const size_t available = static_cast<size_t>(stop_ - start_);
    if (start_ != block_)
        std::memmove(block_, start_, available);
    start_ = block_;
    stop_ = block_ + available;
    if (available < capacity_)
        return true;
    size_t wanted = capacity_ * 2;
    if (wanted > kLargestBlock)
        wanted = kLargestBlock;
    void* const bigger = std::realloc(block_, wanted);
    if (bigger == nullptr)
        return false;
    block_ = static_cast<unsigned char*>(bigger);
    capacity_ = wanted;
    start_ = block_;
    stop_ = block_ + available;
    return true;
}

#if VELM_X86_VECTORS

namespace {

/// One bit per byte of the sixteen at p, set where it is an LF.
inline uint64_t lf_bits(const unsigned char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(LF)))));
}

}  // namespace

#endif

void PieceReader::skip_crlf_pieces()
{
#if VELM_X86_VECTORS
    // The LFs of 64 bytes at a time, taken one by one from a bit mask, each
    // ending a line that is quiet when it ends in CR LF and is no longer
    // than a piece; every byte loaded lies before first_find_.
    const unsigned char* piece = start_;
    for (const unsigned char* p = start_; first_find_ - p >= 64; p += 64) {
        uint64_t mask = lf_bits(p) | lf_bits(p + 16) << 16 | lf_bits(p + 32) << 32 | lf_bits(p + 48) << 48;
        while (mask != 0) {
            const unsigned char* const at = p + lowest_set_bit(mask);
            if (at - piece >= static_cast<ptrdiff_t>(kLinePieceSize) || at == piece || at[-1] != CR) {
                pass(piece);
                return;
            }
            piece = at + 1;
            mask &= mask - 1;
        }
        if (p + 64 - piece >= static_cast<ptrdiff_t>(kLinePieceSize))
            break;  // a longer line: next() cuts it
    }
    pass(piece);
#endif
}

bool PieceReader::next(const unsigned char*& piece, size_t& length)
{
    for (;;) {
        bool cut = false;
        const unsigned char* end = piece_end(cut);
        if (end != nullptr) {
            if (finds_stale_) {
                search_finders(true);
                finds_stale_ = false;
            }
            piece = start_;
            cut_ = cut;
            // A quiet run goes on while its lines end before the first find
            // and end normally; the finds all lie behind it, so none needs a
            // new search. A piece of a longer line is always given alone.
            run_ = gather_ && !cut && end <= first_find_ && ends_normally(start_, static_cast<size_t>(end - start_));
            if (run_) {
                do {
                    pass(end);
                    skip_crlf_pieces();
                } while ((end = piece_end(cut)) != nullptr && !cut && end <= first_find_ &&
                         ends_normally(start_, static_cast<size_t>(end - start_)));
                length = static_cast<size_t>(start_ - piece);
                hits_ = 0;
                return true;
            }
            length = static_cast<size_t>(end - start_);
            pass(end);
            // Every find lies at or after the line's start; those before its
            // end are in it.
            hits_ = 0;
            if (first_find_ < start_) {
                for (int i = 0; i < finder_count_; ++i) {
                    if (next_find_[i] < start_)
                        hits_ |= 1u << i;
                }
                search_finders(false);
            }
            return true;
        }
        if (!refill())
            return false;
    }
}

bool PieceReader::refill()
{
    if (at_end_ || error_ != 0)
        return false;
    // No whole line left: keep the start of one at the front of the block
    // and read more behind it.
    if (!make_room()) {
        out_of_room_ = true;
        return true;
    }
    if (flush_ != nullptr)
        flush_->flush();
    const long got = platform::read_bytes(input_, stop_, capacity_ - static_cast<size_t>(stop_ - block_), error_);
    if (got < 0)
        return false;
    if (got == 0)
        at_end_ = true;
    stop_ += got;
    finds_stale_ = true;
    return true;
}

namespace {

/// Writes a line that no filter changes: its line end normalised as
/// normalize_line_end would, without copying it first.
void write_normalized(OutputStream& output, const unsigned char* p, size_t n)
{
    static const unsigned char crlf[2] = {CR, LF};
    const unsigned char last = p[n - 1];
    if (last == CR) {
        output.write(p, n);
        output.write(crlf + 1, 1);
    } else if (last == LF && (n < 2 || p[n - 2] != CR)) {
        output.write(p, n - 1);
        output.write(crlf, 2);
    } else {
        output.write(p, n);
    }
}

}  // namespace

void filter_input(const std::string& name, OutputStream& output)
{
    LineBuffer line;
    if (!line.ok())
        return;

    const bool is_stdin = name.empty();
    platform::FileHandle input = platform::standard_input();
    if (!is_stdin) {
        if (settings.verbose)
            write_format("input file:%s\n", name.c_str());
        int error = 0;
        input = platform::open_for_reading(name.c_str(), error);
        if (input == platform::kNoFile) {
            write_japanese_text(kInputOpenFailedText);
            report_error("cannot open input: %s: %s", name.c_str(), platform::error_text(error).c_str());
            return;
        }
    } else if (settings.verbose) {
        write_text("input file :stdin\n");
    }
    const char* const shown_name = is_stdin ? "stdin" : name.c_str();

    // Each step is a filter and the bit of its trigger in the reader's hits,
    // or 0 for a filter without one.
    struct Step {
        FilterFunction filter;
        unsigned trigger;
    };
    PieceReader reader(input);
    std::vector<Step> steps;
    steps.reserve(settings.chain.count());
    for (char letter : settings.chain.letters) {
        if (FilterFunction f = filter_for_letter(letter)) {
            const TriggerFinder trigger = trigger_for_letter(letter);
            steps.push_back({f, trigger != nullptr ? reader.watch(trigger) : 0});
        }
    }
    bool every_step_triggered = true;
    for (const Step& step : steps)
        every_step_triggered = every_step_triggered && step.trigger != 0;
    if (every_step_triggered)
        reader.gather_quiet_runs();

    // Someone may wait for the output before writing more of an input that
    // is no regular file: a pipe, a terminal.
    if (!platform::identify(input).valid)
        reader.flush_before_reads(output);

    line_was_cut = false;
    bool cut_reported = false;
    bool pieces_reported = false;
    const unsigned char* piece;
    size_t length;
    while (reader.next(piece, length)) {
        if (reader.last_was_run()) {
            output.write(piece, length);
            continue;
        }
        const bool plain = reader.last_piece_plain();
        size_t first = 0;  // the first step that may change the line
        if (reader.last_piece_cut()) {
            // A piece that does not end its line has no line end to
            // normalise: a CR at its end is followed by more of the line.
            if (!pieces_reported)
                report_error("line longer than %zu bytes, filtered in pieces: %s", kLinePieceSize, shown_name);
            pieces_reported = true;
            if (!line.assign(piece, length))
                line_was_cut = true;
        } else {
            if (plain) {
                // The line goes through the steps unchanged up to the first
                // whose trigger finds something in it (the line end step
                // cannot make a trigger find more); when none does, only its
                // line end may change.
                const unsigned hits = reader.last_piece_hits();
                while (first != steps.size() && steps[first].trigger != 0 && (hits & steps[first].trigger) == 0)
                    ++first;
                if (first == steps.size()) {
                    write_normalized(output, piece, length);
                    continue;
                }
            }
            load_piece(line, piece, length);
        }
        if (!plain)
            remove_ctrl_z(line);
        for (size_t i = first; i != steps.size(); ++i)
            steps[i].filter(line);
        if (line_was_cut) {
            if (!cut_reported)
                report_error("line too long, cut at %zu bytes: %s", kLineCeiling, shown_name);
            cut_reported = true;
            line_was_cut = false;
        }
        output.write(line.data(), line.size());
    }
    if (reader.error() != 0)
        report_error("read error: %s: %s", shown_name, platform::error_text(reader.error()).c_str());

    if (!is_stdin) {
        int error = 0;
        platform::close_file(input, error);
    }
}

}  // namespace velm
