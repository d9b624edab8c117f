#include "common/byte_scan.h"

#include <cstring>

#include "common/byte_classes.h"

#if VELM_X86_VECTORS
#include <immintrin.h>
#endif

namespace velm {

namespace {

/// memchr with the end convention.
inline const unsigned char* find_first_plain(const unsigned char* p, const unsigned char* end, unsigned char c)
{
    const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
    return hit != nullptr ? static_cast<const unsigned char*>(hit) : end;
}

/// For every byte value: 1 when the control-code cut keeps it, 0 when it
/// drops it (every control code but TAB, LF, CR and ESC).
struct KeptBytes {
    unsigned char kept[256] = {};
    constexpr KeptBytes()
    {
        for (int c = 0; c < 256; ++c) {
            const auto b = static_cast<unsigned char>(c);
            kept[c] = is_control_code(b) && b != TAB && b != LF && b != CR && b != ESC ? 0 : 1;
        }
    }
};

constexpr KeptBytes kKeptBytes;

/// The first byte in [p, end) that the control-code cut drops, or end, one
/// byte at a time.
inline const unsigned char* find_dropped_bytewise(const unsigned char* p, const unsigned char* end)
{
    while (p != end && kKeptBytes.kept[*p] != 0)
        ++p;
    return p;
}

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

/// find_dropped_bytewise eight bytes at a time, in plain 64-bit words.
const unsigned char* find_dropped_in_words(const unsigned char* p, const unsigned char* end)
{
    // A word none of whose bytes is below 0x20 or equal to 0x7F holds nothing
    // to drop; the tests below are exact for "some byte is", so only the words
    // with a control code in them (in text, the one with the line end) are
    // looked at byte by byte.
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t below_space = (word - kOnes * SP) & ~word & kHighBits;
        const uint64_t del = word ^ (kOnes * DEL);
        const uint64_t is_del = (del - kOnes) & ~del & kHighBits;
        if ((below_space | is_del) != 0) {
            const unsigned char* const hit = find_dropped_bytewise(p, p + 8);
            if (hit != p + 8)
                return hit;
        }
        p += 8;
    }
    return find_dropped_bytewise(p, end);
}

#if VELM_X86_VECTORS

// Every vector is tested exactly, with no cheaper test first: in text nearly
// every 32 bytes hold a control code (the line end), and a test that often
// fails only costs mispredicted branches.

/// One bit per byte of v (bit i for byte i), set where the byte is one that
/// the control-code cut drops.
inline unsigned dropped_mask(__m128i v)
{
    const __m128i below_space = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(SP - 1)), v);
    const __m128i kept = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(TAB)), _mm_cmpeq_epi8(v, _mm_set1_epi8(LF))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(CR)), _mm_cmpeq_epi8(v, _mm_set1_epi8(ESC))));
    const __m128i del = _mm_cmpeq_epi8(v, _mm_set1_epi8(DEL));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(kept, below_space), del)));
}

inline const unsigned char* find_dropped_sse2(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 16) {
        if (const unsigned mask = dropped_mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            return p + __builtin_ctz(mask);
        p += 16;
    }
    if (end - p >= 8) {
        // Eight bytes alone; the upper half of the register is zero and is
        // masked off, as NUL would count as dropped.
        const unsigned mask = dropped_mask(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))) & 0xFFu;
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 8;
    }
    return find_dropped_bytewise(p, end);
}

VELM_TARGET_AVX2 const unsigned char* find_dropped_avx2(const unsigned char* p, const unsigned char* end)
{
    while (end - p >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i below_space = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(SP - 1)), v);
        const __m256i kept = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(TAB)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(LF))),
            _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(CR)), _mm256_cmpeq_epi8(v, _mm256_set1_epi8(ESC))));
        const __m256i del = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(DEL));
        const unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_andnot_si256(kept, below_space), del)));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 32;
    }
    return find_dropped_sse2(p, end);
}

/// For every set of the eight bytes of a word that stay (bit i for byte i):
/// the byte order that puts them first, for a byte shuffle (the rest of the
/// order is of no matter), and their count.
struct PackTable {
    alignas(16) unsigned char order[256][16] = {};
    unsigned char count[256] = {};
    constexpr PackTable()
    {
        for (int kept = 0; kept < 256; ++kept) {
            int n = 0;
            for (int i = 0; i < 8; ++i) {
                if ((kept >> i & 1) != 0)
                    order[kept][n++] = static_cast<unsigned char>(i);
            }
            count[kept] = static_cast<unsigned char>(n);
        }
    }
};

constexpr PackTable kPackTable;

/// Moves the kept bytes of [in, end) down to out sixteen at a time, as long
/// as sixteen are left, and moves in and out on. Each half of a vector is
/// shuffled so that its kept bytes come first and is stored whole; out moves
/// on by their count. No store reaches past the bytes already loaded, as out
/// stays at or below in.
VELM_TARGET_AVX2 void pack_kept_avx2(unsigned char*& out, const unsigned char*& in, const unsigned char* end)
{
    while (end - in >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const unsigned kept = ~dropped_mask(v) & 0xFFFFu;
        const unsigned low = kept & 0xFFu;
        const unsigned high = kept >> 8;
        const __m128i low_order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackTable.order[low]));
        const __m128i high_order = _mm_load_si128(reinterpret_cast<const __m128i*>(kPackTable.order[high]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(v, low_order));
        out += kPackTable.count[low];
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(_mm_srli_si128(v, 8), high_order));
        out += kPackTable.count[high];
        in += 16;
    }
}

#endif

/// The first raw pair from p on, one memchr for each first byte.
const unsigned char* find_pair_bytewise(const unsigned char* p, const unsigned char* end, unsigned char first,
                                        unsigned char second)
{
    if (end - p < 2)
        return end;
    const unsigned char* const last = end - 1;  // a pair must start before it
    for (const unsigned char* q; (q = find_first_plain(p, last, first)) != last; p = q + 1) {
        if (q[1] == second)
            return q;
    }
    return end;
}

#if VELM_X86_VECTORS

/// The same search testing sixteen starts at a time: a first byte such as
/// 0x81 is common in text (it leads most punctuation), so stopping at each
/// one would cost more than comparing every start against the byte one
/// further on.
const unsigned char* find_pair_sse2(const unsigned char* p, const unsigned char* end, unsigned char first_byte,
                                    unsigned char second_byte)
{
    const __m128i lead = _mm_set1_epi8(static_cast<char>(first_byte));
    const __m128i trail = _mm_set1_epi8(static_cast<char>(second_byte));
    while (end - p >= 17) {  // the second load ends at p + 17
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, lead), _mm_cmpeq_epi8(second, trail))));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
    return find_pair_bytewise(p, end, first_byte, second_byte);
}

/// Thirty-two starts at a time.
VELM_TARGET_AVX2 const unsigned char* find_pair_avx2(const unsigned char* p, const unsigned char* end,
                                                     unsigned char first_byte, unsigned char second_byte)
{
    const __m256i lead = _mm256_set1_epi8(static_cast<char>(first_byte));
    const __m256i trail = _mm256_set1_epi8(static_cast<char>(second_byte));
    while (end - p >= 33) {  // the second load ends at p + 33
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const unsigned mask = static_cast<unsigned>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(first, lead), _mm256_cmpeq_epi8(second, trail))));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 32;
    }
    return find_pair_sse2(p, end, first_byte, second_byte);
}

#endif

/// The first byte from low to high, one byte at a time.
inline const unsigned char* find_in_range_bytewise(const unsigned char* p, const unsigned char* end,
                                                   unsigned char low, unsigned char span)
{
    while (p != end && static_cast<unsigned char>(*p - low) > span)
        ++p;
    return p;
}

/// find_single_in_range one byte at a time: each byte of the range is judged
/// from the run of lead bytes right before it, back to a known boundary.
inline const unsigned char* find_single_in_range_bytewise(const unsigned char* p, const unsigned char* end,
                                                          unsigned char low, unsigned char span)
{
    const unsigned char* boundary = p;
    for (const unsigned char* hit = find_in_range_bytewise(p, end, low, span); hit != end;
         hit = find_in_range_bytewise(boundary, end, low, span)) {
        if (is_char_boundary(boundary, hit))
            return hit;
        boundary = hit + 1;  // the second byte of a character ends it
    }
    return end;
}

#if VELM_X86_VECTORS

/// Sixteen bytes at a time: a byte lies in the range when it minus low,
/// wrapping, is at most span, the range's width less one.
const unsigned char* find_in_range_sse2(const unsigned char* p, const unsigned char* end, unsigned char low,
                                        unsigned char span)
{
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    while (end - p >= 16) {
        const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lows);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, spans), v)));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
    return find_in_range_bytewise(p, end, low, span);
}

VELM_TARGET_AVX2 const unsigned char* find_in_range_avx2(const unsigned char* p, const unsigned char* end,
                                                         unsigned char low, unsigned char span)
{
    const __m256i lows = _mm256_set1_epi8(static_cast<char>(low));
    const __m256i spans = _mm256_set1_epi8(static_cast<char>(span));
    while (end - p >= 32) {
        const __m256i v = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), lows);
        const unsigned mask =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(v, spans), v)));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 32;
    }
    return find_in_range_sse2(p, end, low, span);
}

/// Bits of the 64 bytes at p: in `range` those from low to low + span, in
/// `leads` the lead bytes.
inline void range_and_lead_bits(const unsigned char* p, unsigned char low, unsigned char span, uint64_t& range,
                                uint64_t& leads)
{
    const __m128i lows = _mm_set1_epi8(static_cast<char>(low));
    const __m128i spans = _mm_set1_epi8(static_cast<char>(span));
    // Lead bytes are 0x81-0x9F and 0xE0-0xFC.
    const __m128i first_low = _mm_set1_epi8(static_cast<char>(0x81));
    const __m128i first_span = _mm_set1_epi8(static_cast<char>(0x9F - 0x81));
    const __m128i second_low = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i second_span = _mm_set1_epi8(static_cast<char>(0xFC - 0xE0));
    range = 0;
    leads = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const __m128i r = _mm_sub_epi8(v, lows);
        const __m128i a = _mm_sub_epi8(v, first_low);
        const __m128i b = _mm_sub_epi8(v, second_low);
        const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(a, first_span), a),
                                          _mm_cmpeq_epi8(_mm_min_epu8(b, second_span), b));
        range |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(r, spans), r)))}
                 << (16 * i);
        leads |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(lead))} << (16 * i);
    }
}

/// The bytes of a block that are second bytes for following an odd run of
/// lead bytes: from the lead bits of the block and whether the run that ends
/// the block before it was odd (odd_before, 0 or 1), which it sets for the
/// next block. A run of lead bytes pairs up from its start, so the byte
/// after an odd run is the second byte of the run's last lead; in a run
/// that the block before left odd, the first byte is such a second byte.
/// The carries of two additions find the runs' ends, split by the parity of
/// where each run starts.
inline uint64_t seconds_after_odd_runs(uint64_t leads, uint64_t& odd_before)
{
    constexpr uint64_t even_bits = 0x5555555555555555u;
    const uint64_t start_edges = leads & ~(leads << 1);
    const uint64_t even_start_mask = even_bits ^ odd_before;
    const uint64_t even_starts = start_edges & even_start_mask;
    const uint64_t odd_starts = start_edges & ~even_start_mask;
    const uint64_t even_carries = leads + even_starts;
    uint64_t odd_carries;
    const bool overflow = __builtin_add_overflow(leads, odd_starts, &odd_carries);
    odd_carries |= odd_before;
    odd_before = overflow ? 1 : 0;
    const uint64_t even_start_odd_end = even_carries & ~leads & ~even_bits;
    const uint64_t odd_start_even_end = odd_carries & ~leads & even_bits;
    return even_start_odd_end | odd_start_even_end;
}

/// find_single_in_range 64 bytes at a time: the bytes of the range that
/// start a character are those not right after an odd run of lead bytes.
/// The last part block is copied into a block of NULs, which are neither.
const unsigned char* find_single_in_range_sse2(const unsigned char* p, const unsigned char* end, unsigned char low,
                                               unsigned char span)
{
    uint64_t odd_before = 0;
    uint64_t range;
    uint64_t leads;
    while (end - p >= 64) {
        range_and_lead_bits(p, low, span, range, leads);
        const uint64_t found = range & ~seconds_after_odd_runs(leads, odd_before);
        if (found != 0)
            return p + __builtin_ctzll(found);
        p += 64;
    }
    const size_t left = static_cast<size_t>(end - p);
    if (left == 0)
        return end;
    unsigned char block[64] = {};
    std::memcpy(block, p, left);
    range_and_lead_bits(block, low, span, range, leads);
    const uint64_t found = range & ~seconds_after_odd_runs(leads, odd_before) & ((uint64_t{1} << left) - 1);
    return found != 0 ? p + __builtin_ctzll(found) : end;
}

#endif

}  // namespace

VectorUnit vector_unit()
{
#if VELM_X86_VECTORS
    // The compiler's test also asks whether the operating system saves the
    // AVX registers. The processor does not change under the process, so
    // the answer is found once.
    static const VectorUnit unit = __builtin_cpu_supports("avx2") ? VectorUnit::kAvx2 : VectorUnit::kSse2;
    return unit;
#else
    return VectorUnit::kNone;
#endif
}

const unsigned char* find_first(const unsigned char* p, const unsigned char* end, unsigned char c)
{
    return find_first_plain(p, end, c);
}

bool is_dropped_control(unsigned char c) { return kKeptBytes.kept[c] == 0; }

const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end)
{
    return find_dropped_control(p, end, vector_unit());
}

const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end, VectorUnit unit)
{
#if VELM_X86_VECTORS
    if (unit == VectorUnit::kAvx2)
        return find_dropped_avx2(p, end);
    if (unit == VectorUnit::kSse2)
        return find_dropped_sse2(p, end);
#else
    (void)unit;
#endif
    return find_dropped_in_words(p, end);
}

size_t remove_dropped_controls(unsigned char* p, size_t n) { return remove_dropped_controls(p, n, vector_unit()); }

size_t remove_dropped_controls(unsigned char* p, size_t n, VectorUnit unit)
{
    const unsigned char* const end = p + n;
    unsigned char* out = p + (find_dropped_control(p, end, unit) - p);
    if (out == end)
        return n;
    // The bytes only move down. Every byte is stored and the store is kept
    // for a byte that stays: no branch to mispredict in lines dense with
    // control codes, as overstruck ones are.
    const unsigned char* in = out + 1;
#if VELM_X86_VECTORS
    if (unit == VectorUnit::kAvx2)
        pack_kept_avx2(out, in, end);
#endif
    for (; in != end; ++in) {
        *out = *in;
        out += kKeptBytes.kept[*in];
    }
    return static_cast<size_t>(out - p);
}

const unsigned char* find_pair(const unsigned char* p, const unsigned char* end, unsigned char first,
                               unsigned char second)
{
    return find_pair(p, end, first, second, vector_unit());
}

const unsigned char* find_pair(const unsigned char* p, const unsigned char* end, unsigned char first,
                               unsigned char second, VectorUnit unit)
{
#if VELM_X86_VECTORS
    if (unit == VectorUnit::kAvx2)
        return find_pair_avx2(p, end, first, second);
    if (unit == VectorUnit::kSse2)
        return find_pair_sse2(p, end, first, second);
#else
    (void)unit;
#endif
    return find_pair_bytewise(p, end, first, second);
}

const unsigned char* find_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                   unsigned char high)
{
    return find_in_range(p, end, low, high, vector_unit());
}

const unsigned char* find_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                   unsigned char high, VectorUnit unit)
{
    const auto span = static_cast<unsigned char>(high - low);
#if VELM_X86_VECTORS
    if (unit == VectorUnit::kAvx2)
        return find_in_range_avx2(p, end, low, span);
    if (unit == VectorUnit::kSse2)
        return find_in_range_sse2(p, end, low, span);
#else
    (void)unit;
#endif
    return find_in_range_bytewise(p, end, low, span);
}

const unsigned char* find_single_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                          unsigned char high)
{
    return find_single_in_range(p, end, low, high, vector_unit());
}

const unsigned char* find_single_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                          unsigned char high, VectorUnit unit)
{
    const auto span = static_cast<unsigned char>(high - low);
#if VELM_X86_VECTORS
    if (unit != VectorUnit::kNone)
        return find_single_in_range_sse2(p, end, low, span);
#else
    (void)unit;
#endif
    return find_single_in_range_bytewise(p, end, low, span);
}

}  // namespace velm
