// The least work a line filter that gives every line the line end CR LF can
// do: read standard input in large blocks with read(), find each LF with
// memchr, and copy the bytes to one large output buffer, writing CR before an
// LF that has none, and write the buffer with write() whenever it fills. The
// benchmark measures velm's line loop against it.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kInputSize = 128 * 1024;
constexpr size_t kOutputSize = 256 * 1024;

bool write_all(const unsigned char* p, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(STDOUT_FILENO, p, n);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            std::perror("baseline_loop: write");
            return false;
        }
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

class Output {
public:
    Output() : buffer_(new unsigned char[kOutputSize]) {}

    bool put(const unsigned char* p, size_t n)
    {
        if (n > kOutputSize - used_) {
            if (!flush())
                return false;
            if (n > kOutputSize)
                return write_all(p, n);
        }
        std::memcpy(buffer_.get() + used_, p, n);
        used_ += n;
        return true;
    }

    bool flush()
    {
        const bool ok = write_all(buffer_.get(), used_);
        used_ = 0;
        return ok;
    }

private:
    std::unique_ptr<unsigned char[]> buffer_;
    size_t used_ = 0;
};

}  // namespace

int main()
{
    std::unique_ptr<unsigned char[]> input(new unsigned char[kInputSize]);
    Output out;
    static const unsigned char crlf[2] = {'\r', '\n'};
    bool last_was_cr = false;  // the byte before the next one, across reads
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, input.get(), kInputSize);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::perror("baseline_loop: read");
            return 1;
        }
        if (got == 0)
            break;
        const unsigned char* p = input.get();
        const unsigned char* const end = p + got;
        while (p < end) {
            const unsigned char* lf = static_cast<const unsigned char*>(std::memchr(p, '\n', end - p));
            if (lf == nullptr) {
                if (!out.put(p, end - p))
                    return 1;
                last_was_cr = end[-1] == '\r';
                break;
            }
            const bool has_cr = lf > p ? lf[-1] == '\r' : last_was_cr;
            if (!out.put(p, lf - p) || !out.put(has_cr ? crlf + 1 : crlf, has_cr ? 1 : 2))
                return 1;
            last_was_cr = false;
            p = lf + 1;
        }
    }
    return out.flush() ? 0 : 1;
}
