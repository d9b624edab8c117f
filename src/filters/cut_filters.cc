#include "filters/cut_filters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

namespace {

/// The end of the escape sequence whose ESC stands right before q: the byte
/// after its last one, or end when it has no end in the line.
const unsigned char* escape_sequence_end(const unsigned char* q, const unsigned char* const end)
{
    if (q == end)
        return end;
    if (*q == '[') {
        // A control sequence: parameters up to its final byte, 0x40-0x7E.
        for (++q; q != end; ++q) {
            if (*q >= 0x40 && *q <= 0x7E)
                return q + 1;
        }
        return end;
    }
    if (*q == ']') {
        // An operating-system command (a window title, a link): up to BEL or
        // ESC "\".
        for (++q; q != end; ++q) {
            if (*q == BEL)
                return q + 1;
            if (*q == ESC && end - q >= 2 && q[1] == BACKSLASH)
                return q + 2;
        }
        return end;
    }
    // Any other sequence ends at a letter or "*"; "=" takes the two bytes
    // after it too, whatever they are, or what is left of the line.
    while (q != end) {
        const unsigned char c = *q++;
        if (c == '*' || is_letter(c))
            return q;
        if (c == '=')
            return end - q < 2 ? end : q + 2;
    }
    return end;
}

/// The output of the backspace cut, built in place at the front of the line
/// (it never outruns what was read), with the start of its last character
/// kept as it goes, so that a BS can take a whole character back without
/// walking the line again. Characters are found as Shift-JIS walks them: a
/// lead byte and the byte after it, whatever it is, or any other byte, or a
/// lead byte that ends the output.
class BackspaceOutput {
public:
    explicit BackspaceOutput(unsigned char* out) : out_(out) {}

    size_t size() const { return size_; }

    /// Appends n bytes from p, at or after the end of the output.
    void append(const unsigned char* p, size_t n)
    {
        if (n == 0)
            return;
        unsigned char* const to = out_ + size_;
        if (to != p) {
            // Overstruck text has a byte or two between its BS.
            if (n <= 8) {
                for (size_t i = 0; i < n; ++i)
                    to[i] = p[i];
            } else {
                std::memmove(to, p, n);
            }
        }
        // The new last character is found from a known start: that of the
        // last character, or, when it is not known, the end of the output,
        // which then ends with a whole character.
        const size_t from = known_ ? last_ : size_;
        size_ += n;
        last_ = is_char_boundary(out_ + from, out_ + size_ - 1) ? size_ - 1 : size_ - 2;
        known_ = true;
    }

    /// Takes back the last byte; a double-byte character leaves its lead.
    void take_back_byte()
    {
        if (!known_)
            find_last();
        --size_;
        // A character taken back whole leaves the one before it whole.
        if (size_ == last_)
            known_ = false;
        drop_lost_runs();
    }

    /// Takes back the last character.
    void take_back_character()
    {
        if (!known_)
            find_last();
        size_ = last_;
        known_ = false;
        drop_lost_runs();
    }

private:
    /// A run of lead-range bytes [begin, end) of the output, begin 0 or just
    /// after a byte that is no lead byte, so begin starts a character.
    struct LeadRun {
        size_t begin;
        size_t end;
    };
    /// Runs this long are remembered, so that taking characters back over a
    /// long run of lead bytes does not walk it again each time.
    static constexpr size_t kRememberedRun = 64;

    /// Forgets what of the remembered runs lies at or past the end of the
    /// output: those bytes may be written again.
    void drop_lost_runs()
    {
        if (runs_.empty())
            return;
        while (!runs_.empty() && runs_.back().begin >= size_)
            runs_.pop_back();
        if (!runs_.empty() && runs_.back().end > size_)
            runs_.back().end = size_;
    }

    /// Finds the start of the last character of the output (not empty).
    void find_last()
    {
        known_ = true;
        const size_t q = size_ - 1;
        // The lead-range bytes right before q, back to a known start.
        size_t k = q;
        if (!runs_.empty() && q <= runs_.back().end) {
            k = runs_.back().begin;
        } else {
            const size_t floor = runs_.empty() ? 0 : runs_.back().end;
            while (k > floor && is_sjis_lead(out_[k - 1]))
                --k;
            if (!runs_.empty() && k == floor) {
                // The bytes reach the remembered run, which goes on to q.
                runs_.back().end = q;
                k = runs_.back().begin;
            } else if (q - k >= kRememberedRun) {
                runs_.push_back({k, q});
            }
        }
        last_ = ((q - k) & 1) == 0 ? q : q - 1;
    }

    unsigned char* const out_;
    size_t size_ = 0;
    size_t last_ = 0;     // the start of the last character, when known_
    bool known_ = false;  // set as bytes are added, cleared as characters go
    std::vector<LeadRun> runs_;
};

}  // namespace

void cut_escape_sequences(LineBuffer& line, FilterContext& context)
{
    const unsigned char* p = line.data();
    const unsigned char* const end = p + line.size();
    const unsigned char* esc = find_first(p, end, ESC);
    if (esc == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    while (esc != end) {
        out.append(p, static_cast<size_t>(esc - p));
        // Every byte of the sequence is dropped; one still open at the end of
        // the line ends with it, its line end included.
        p = escape_sequence_end(esc + 1, end);
        esc = find_first(p, end, ESC);
    }
    out.append(p, static_cast<size_t>(end - p));
    out.swap_into(line);
}

void cut_backspaces(LineBuffer& line, FilterContext&)
{
    unsigned char* const data = line.data();
    const unsigned char* p = data;
    const unsigned char* const end = p + line.size();
    const unsigned char* bs = find_first(p, end, BS);
    if (bs == end)
        return;

    BackspaceOutput out(data);
    while (bs != end) {
        out.append(p, static_cast<size_t>(bs - p));
        p = bs + 1;
        if (p != end && *p > SP) {
            // The common overstrike: one BS, and a printable byte struck over
            // the character before it, which it takes back (a BS with
            // nothing output yet stays, and a later BS can take it back).
            if (out.size() == 0)
                out.append(bs, 1);
            else
                out.take_back_character();
            bs = find_first(p, end, BS);
            continue;
        }
        while (p != end && *p == BS)
            ++p;
        const size_t run = static_cast<size_t>(p - bs);
        if (p == end || *p == CR || *p == LF || is_blank(*p)) {
            // Nothing is struck over what the run went back to, so it takes
            // nothing back. The spaces right after it fall on the columns it
            // went back over (a byte each, no further back than the line's
            // start), which a space leaves as they are: that many of them
            // go. A TAB is no such space; it stays, and so does what
            // follows it.
            const unsigned char* const stop = p + std::min(std::min(run, out.size()), static_cast<size_t>(end - p));
            p = std::find_if(p, stop, [](unsigned char c) { return c != SP; });
        } else {
            // Something is struck over after the run: a BS that another
            // follows takes back one byte, so the two BS of a double-width
            // character take it back; the run's last BS takes back the whole
            // character before it. With nothing output a BS stays, as above.
            for (const unsigned char* q = bs; q != p; ++q) {
                if (out.size() == 0)
                    out.append(q, 1);
                else if (q + 1 != p)
                    out.take_back_byte();
                else
                    out.take_back_character();
            }
        }
        bs = find_first(p, end, BS);
    }
    out.append(p, static_cast<size_t>(end - p));
    line.set_size(out.size());
}

void cut_control_codes(LineBuffer& line, FilterContext&)
{
    // The line only shrinks, so the kept bytes move down in place.
    const size_t kept = remove_dropped_controls(line.data(), line.size());
    if (kept != line.size())
        line.set_size(kept);
}

}  // namespace velm
