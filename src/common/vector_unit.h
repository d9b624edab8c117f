#ifndef VELM_COMMON_VECTOR_UNIT_H
#define VELM_COMMON_VECTOR_UNIT_H

// The byte searches of the filters and the line loop test many bytes at once
// where the processor can. x86 builds with GCC or Clang always have SSE2 (it
// is part of x86-64) and use AVX2 where the processor has it, picked at run
// time; every other build searches in plain 64-bit words or bytes.

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define VELM_X86_VECTORS 1
/// Marks a function whose body may use AVX2; it may only run when
/// vector_unit() is kAvx2.
#define VELM_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VELM_X86_VECTORS 0
#endif

namespace velm {

/// The vector instructions a byte search may use, from none up.
enum class VectorUnit { kNone, kSse2, kAvx2 };

/// The widest unit that both the build and the processor offer; found once.
VectorUnit vector_unit();

}  // namespace velm

#endif
