#ifndef VELM_REPLACE_BYTE_SEARCH_H
#define VELM_REPLACE_BYTE_SEARCH_H

#include <cstddef>

namespace velm {

/// The first place in text[0, n) where all m bytes of needle stand in order,
/// or null. m must be at least 1. Linear in n + m whatever the bytes are.
const unsigned char* find_bytes(const unsigned char* text, size_t n, const unsigned char* needle,
                                size_t m);

/// The same search done by the two-way algorithm alone: no allocation, linear
/// time. find_bytes falls back on it when its quick scan does too much work.
const unsigned char* find_bytes_two_way(const unsigned char* text, size_t n,
                                        const unsigned char* needle, size_t m);

}  // namespace velm

#endif
