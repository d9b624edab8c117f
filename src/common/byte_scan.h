#ifndef VELM_COMMON_BYTE_SCAN_H
#define VELM_COMMON_BYTE_SCAN_H

// The byte searches of the filters and the line loop, in one place. They test
// many bytes at once where the processor can: x86 builds with GCC or Clang
// always have SSE2 (it is part of x86-64) and use AVX2 where the processor
// has it, picked at run time; every other build searches in plain 64-bit
// words or bytes.
//
// Every search looks in [p, end), reads no byte outside it, and gives the
// place of its first find, or end when there is none.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VELM_X86_VECTORS 1
/// Marks a function whose body may use AVX2; it may only run when
/// vector_unit() is kAvx2.
#define VELM_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VELM_X86_VECTORS 0
#endif

#if VELM_X86_VECTORS
#include <emmintrin.h>
#endif

namespace velm {

/// The vector instructions a byte search may use, from none up.
enum class VectorUnit { kNone, kSse2, kAvx2 };

/// The widest unit that both the build and the processor offer, found once:
/// the one every search uses unless it is given another.
VectorUnit vector_unit();

/// The first byte c.
const unsigned char* find_first(const unsigned char* p, const unsigned char* end, unsigned char c);

/// True for the bytes that the control-code cut drops: every control code
/// but TAB, LF, CR and ESC.
bool is_dropped_control(unsigned char c);

/// The first byte for which is_dropped_control holds.
const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end);
/// The same, searched with unit, which vector_unit() must reach; every unit
/// gives the same place. So do the other searches given a unit.
const unsigned char* find_dropped_control(const unsigned char* p, const unsigned char* end, VectorUnit unit);

/// Removes every byte for which is_dropped_control holds from the n bytes
/// at p, moving the others down in place; returns how many are left.
size_t remove_dropped_controls(unsigned char* p, size_t n);
size_t remove_dropped_controls(unsigned char* p, size_t n, VectorUnit unit);

/// The first place where the two bytes first, second stand one after the
/// other, taken as raw bytes (first may be the tail of another character):
/// the pair starts at or after p and ends by end.
const unsigned char* find_pair(const unsigned char* p, const unsigned char* end, unsigned char first,
                               unsigned char second);
const unsigned char* find_pair(const unsigned char* p, const unsigned char* end, unsigned char first,
                               unsigned char second, VectorUnit unit);

/// The first byte from low to high (both included); low <= high.
const unsigned char* find_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                   unsigned char high);
const unsigned char* find_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                   unsigned char high, VectorUnit unit);

/// The first byte from low to high (both included) that starts a character
/// of [p, end) read as Shift-JIS from p, which must start one: a byte of the
/// range that is the second byte of a double-byte character is passed over.
/// No byte of the range may be a lead byte.
const unsigned char* find_single_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                          unsigned char high);
const unsigned char* find_single_in_range(const unsigned char* p, const unsigned char* end, unsigned char low,
                                          unsigned char high, VectorUnit unit);

#if VELM_X86_VECTORS
/// One bit per byte of the 64 at p (bit i for byte i), set where it is c.
/// SSE2, which every x86 build has; inline, for the line loop's bulk path.
inline uint64_t byte_bits_64(const unsigned char* p, unsigned char c)
{
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
    uint64_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        bits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)))} << (16 * i);
    }
    return bits;
}

/// The index of the first of the n values at p (n at most 16) equal to
/// value, or n. Sixteen values are read at p whatever n is, so the caller
/// keeps that many readable. SSE2, inline: the dictionary's automaton finds
/// a state's child with it at every character.
inline uint32_t find_u16_among_16(const uint16_t* p, uint32_t n, uint16_t value)
{
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(value));
    const unsigned low = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted)));
    const unsigned high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), wanted)));
    // Two mask bits per value; those past the n-th are masked off.
    const uint32_t mask = (low | high << 16) & static_cast<uint32_t>((uint64_t{1} << (2 * n)) - 1);
    return mask != 0 ? static_cast<uint32_t>(__builtin_ctz(mask)) / 2 : n;
}
#endif

}  // namespace velm

#endif
