#include "platform/file_replace.h"

// What both systems' rewrites share: the judgement of what another program
// did to the original meanwhile, from what each system reads of it.

namespace velm {
namespace platform {

std::uint64_t judge_what_was_added(std::uint64_t size_read, const std::string& head_read, std::uint64_t size_now,
                                   const std::string& head_now, AddedMeanwhile& added)
{
    const bool same_start = head_now == head_read;
    if (size_now == size_read && same_start)
        return 0;
    if (size_now == 0) {
        added.kind = AddedMeanwhile::Kind::emptied;
        return 0;
    }
    const bool appended = size_now > size_read && same_start;
    added.kind = appended ? AddedMeanwhile::Kind::appended : AddedMeanwhile::Kind::written_anew;
    const std::uint64_t offset = appended ? size_read : 0;
    added.bytes = size_now - offset;
    return offset;
}

}  // namespace platform
}  // namespace velm
