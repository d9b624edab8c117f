#include "driver/line_loop.h"

#include <cstring>
#include <vector>

#include "common/byte_classes.h"
#include "common/filter_settings.h"
#include "common/messages.h"
#include "common/texts.h"
#include "driver/output_stream.h"
#include "filters/cut_filters.h"
#include "filters/line_end.h"
#include "filters/line_layout.h"
#include "filters/tab_space.h"
#include "filters/white_space_cut.h"
#include "replace/dictionary.h"
#include "replace/string_change.h"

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

PieceReader::PieceReader(platform::FileHandle input)
    : input_(input),
      block_(new unsigned char[kBlockSize]),
      start_(block_.get()),
      stop_(block_.get()),
      next_nul_(stop_),
      next_ctrl_z_(stop_)
{
}

namespace {

/// The first c in [from, stop), or stop.
const unsigned char* find_or_stop(const unsigned char* from, const unsigned char* stop, unsigned char c)
{
    const void* hit = std::memchr(from, c, static_cast<size_t>(stop - from));
    return hit != nullptr ? static_cast<const unsigned char*>(hit) : stop;
}

}  // namespace

bool PieceReader::next(const unsigned char*& piece, size_t& length)
{
    for (;;) {
        const size_t available = static_cast<size_t>(stop_ - start_);
        const size_t window = available < kPieceLimit ? available : kPieceLimit;
        const void* lf = std::memchr(start_, LF, window);
        if (lf != nullptr || available >= kPieceLimit || (at_end_ && available > 0)) {
            length = lf != nullptr ? static_cast<size_t>(static_cast<const unsigned char*>(lf) - start_) + 1
                                   : window;
            piece = start_;
            start_ += length;
            plain_ = start_ <= next_nul_ && start_ <= next_ctrl_z_;
            if (next_nul_ < start_)
                next_nul_ = find_or_stop(start_, stop_, NUL);
            if (next_ctrl_z_ < start_)
                next_ctrl_z_ = find_or_stop(start_, stop_, CTRL_Z);
            return true;
        }
        if (at_end_ || error_ != 0)
            return false;
        // Not a whole piece left: keep the partial one at the front of the
        // block and read more behind it.
        std::memmove(block_.get(), start_, available);
        start_ = block_.get();
        stop_ = start_ + available;
        const long got = platform::read_bytes(input_, stop_, kBlockSize - available, error_);
        if (got < 0)
            return false;
        if (got == 0)
            at_end_ = true;
        stop_ += got;
        next_nul_ = find_or_stop(start_, stop_, NUL);
        next_ctrl_z_ = find_or_stop(start_, stop_, CTRL_Z);
    }
}

namespace {

/// Writes a piece that no filter changes: its line end normalised as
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
            write_text(kInputOpenFailedText);
            mark_failed();
            return;
        }
    } else if (settings.verbose) {
        write_text("input file :stdin\n");
    }
    const char* const shown_name = is_stdin ? "stdin" : name.c_str();

    std::vector<FilterFunction> filters;
    filters.reserve(settings.chain.count());
    for (char letter : settings.chain.letters) {
        if (FilterFunction f = filter_for_letter(letter))
            filters.push_back(f);
    }

    line_was_cut = false;
    bool cut_reported = false;
    PieceReader reader(input);
    const unsigned char* piece;
    size_t length;
    while (reader.next(piece, length)) {
        const bool plain = reader.last_piece_plain();
        if (plain && filters.empty()) {
            write_normalized(output, piece, length);
            continue;
        }
        // A NUL ends the line for every step: what follows it is never seen.
        if (!plain) {
            if (const void* nul = std::memchr(piece, NUL, length))
                length = static_cast<size_t>(static_cast<const unsigned char*>(nul) - piece);
        }
        line.assign(piece, length);
        normalize_line_end(line);
        if (!plain)
            remove_ctrl_z(line);
        for (FilterFunction f : filters)
            f(line);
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
