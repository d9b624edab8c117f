#include "common/vector_unit.h"

namespace velm {

VectorUnit vector_unit()
{
#if VELM_X86_VECTORS
    // The compiler's test also asks whether the operating system saves the
    // AVX registers.
    static const VectorUnit unit = __builtin_cpu_supports("avx2") ? VectorUnit::kAvx2 : VectorUnit::kSse2;
    return unit;
#else
    return VectorUnit::kNone;
#endif
}

}  // namespace velm
