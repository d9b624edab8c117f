#include "driver/loop/output_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "common/messages.h"
#include "driver/loop/loop_policy.h"

namespace velm {
namespace {

#if defined(F_GETPIPE_SZ) && defined(F_SETPIPE_SZ)
/// The size the pipe of fd holds.
int pipe_holds(int fd) { return ::fcntl(fd, F_GETPIPE_SZ); }

TEST(OutputStream, APipeItWritesToHoldsManyBlocksAndIsNeverMadeSmaller) {
    // A fresh pipe holds one block; the stream makes it hold kOutputPipe.
    // One that holds more already keeps its size, and the bytes go through.
    struct Row {
        int before;  // 0: as the system makes it
        int after;
    };
    const int wide = static_cast<int>(2 * policy::kOutputPipe);
    for (const Row& row : {Row{0, static_cast<int>(policy::kOutputPipe)}, Row{wide, wide}}) {
        int fds[2];
        ASSERT_EQ(0, ::pipe(fds));
        if (row.before != 0 && ::fcntl(fds[1], F_SETPIPE_SZ, row.before) < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            continue;  // the system allows no such pipe here
        }
        Reporter reporter;
        {
            OutputStream output(fds[1], "pipe", true, reporter);
            EXPECT_EQ(row.after, pipe_holds(fds[0])) << row.before;
            output.write(reinterpret_cast<const unsigned char*>("ab\r\n"), 4);
        }
        char got[8] = {};
        EXPECT_EQ(4, ::read(fds[0], got, sizeof got));
        EXPECT_STREQ("ab\r\n", got);
        EXPECT_FALSE(reporter.failed());
        ::close(fds[0]);
    }
}
#endif

}  // namespace
}  // namespace velm
