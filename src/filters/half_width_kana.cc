#include "filters/half_width_kana.h"

#include "common/byte_classes.h"
#include "common/byte_scan.h"

namespace velm {

namespace {

constexpr unsigned char kFirstKana = 0xA1;
constexpr unsigned char kLastKana = 0xDF;
constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;

/// The double-byte forms of one half-width byte; {0, 0} where it has none.
struct KanaForms {
    unsigned char full[2];
    unsigned char voiced[2];
    unsigned char semi_voiced[2];
};

const KanaForms kKanaForms[kLastKana - kFirstKana + 1] = {
#include "filters/kana_table.inc"
};

}  // namespace

const unsigned char* find_half_width_kana(const unsigned char* p, const unsigned char* end)
{
    return find_single_in_range(p, end, kFirstKana, kLastKana);
}

void half_width_kana_to_full(LineBuffer& line, FilterContext& context)
{
    const unsigned char* const begin = line.data();
    const unsigned char* const end = begin + line.size();
    // The search walks the line in Shift-JIS characters: a byte 0xA1-0xDF
    // that is the second byte of a double-byte character is no kana. Each
    // search starts right after a kana, a character boundary, since a kana
    // is a single byte.
    const unsigned char* kana = find_half_width_kana(begin, end);
    if (kana == end)
        return;

    ScratchWriter out(context.scratch, context.line_was_cut);
    const unsigned char* run = begin;  // start of the bytes not yet written
    do {
        out.append(run, static_cast<size_t>(kana - run));
        const KanaForms& forms = kKanaForms[*kana - kFirstKana];
        const unsigned char* written = forms.full;
        const unsigned char* next = kana + 1;
        if (next != end && (*next == kVoicedMark || *next == kSemiVoicedMark)) {
            const unsigned char* joined = *next == kVoicedMark ? forms.voiced : forms.semi_voiced;
            if (joined[0] != 0) {
                written = joined;
                ++next;
            }
        }
        out.append(written, 2);
        run = next;
        // A byte right after a kana starts a character: in a run of kana
        // the next one needs no search.
        if (next != end && *next >= kFirstKana && *next <= kLastKana)
            kana = next;
        else
            kana = find_half_width_kana(next, end);
    } while (kana != end);
    out.append(run, static_cast<size_t>(end - run));
    out.swap_into(line);
}

}  // namespace velm
