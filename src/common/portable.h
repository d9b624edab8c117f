#ifndef VELM_COMMON_PORTABLE_H
#define VELM_COMMON_PORTABLE_H

// The few compiler-specific spellings velm uses outside its vector code, each
// with a plain fallback, so that the rest of the code builds with any C++17
// compiler for any system.

#include <cstdint>

/// Lets the compiler check the arguments of a printf-style function against
/// its format (argument format_index is the format, the values start at
/// first_value). MinGW's own printf spelling names the runtime's dialect.
#if defined(__MINGW_PRINTF_FORMAT)
#define VELM_PRINTF_FORMAT(format_index, first_value) \
    __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_value)))
#elif defined(__GNUC__)
#define VELM_PRINTF_FORMAT(format_index, first_value) __attribute__((format(printf, format_index, first_value)))
#else
#define VELM_PRINTF_FORMAT(format_index, first_value)
#endif

namespace velm {

/// The index of the lowest set bit of a word that is not 0.
inline unsigned lowest_set_bit(std::uint64_t word)
{
#if defined(__GNUC__)
    return static_cast<unsigned>(__builtin_ctzll(word));
#else
    unsigned n = 0;
    while ((word & 1) == 0) {
        word >>= 1;
        ++n;
    }
    return n;
#endif
}

}  // namespace velm

#endif
