#include "driver/loop/output_stream.h"

namespace velm {

OutputStream::OutputStream(platform::FileHandle file, std::string name, bool owned, Reporter& reporter)
    : file_(file), name_(std::move(name)), owned_(owned), reporter_(reporter), buffer_(new unsigned char[kBufferSize])
{
    platform::widen_pipe(file_, policy::kOutputPipe);
}

OutputStream::~OutputStream() { close(); }

void OutputStream::fail(int error)
{
    if (!failed_)
        error_ = error;
    if (!failed_ && !quiet_)
        reporter_.error("write error: %s: %s", name_.c_str(), platform::error_text(error).c_str());
    failed_ = true;
}

void OutputStream::put(const unsigned char* data, size_t n)
{
    handed_ += n;
    if (failed_ || n == 0)
        return;
    if (kept_ != nullptr) {
        kept_->append(reinterpret_cast<const char*>(data), n);
        return;
    }
    int error = 0;
    if (!platform::write_bytes(file_, data, n, error))
        fail(error);
}

void OutputStream::write_through(const unsigned char* data, size_t n)
{
    // The buffer is filled up and handed on whole, and of a longer write the
    // whole buffers' worth that leave something behind go straight out: the
    // blocks the system sees start every kBufferSize bytes after the last
    // flush, however the bytes were cut into writes, so that a failure falls
    // at the same place among the other messages whoever wrote the bytes.
    const size_t room = kBufferSize - used_;
    std::memcpy(buffer_.get() + used_, data, room);
    put(buffer_.get(), kBufferSize);
    data += room;
    n -= room;
    if (n > kBufferSize) {
        const size_t whole = (n - 1) / kBufferSize * kBufferSize;
        put(data, whole);
        data += whole;
        n -= whole;
    }
    std::memcpy(buffer_.get(), data, n);
    used_ = n;
}

void OutputStream::write_with_lf_line_ends(const unsigned char* data, size_t n)
{
    static const unsigned char cr = '\r';
    if (n == 0)
        return;
    if (cr_held_) {
        cr_held_ = false;
        if (data[0] != '\n')
            write_as_is(&cr, 1);
    }
    const unsigned char* p = data;
    const unsigned char* const end = data + n;
    while (p != end) {
        const unsigned char* q = static_cast<const unsigned char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
        if (q == nullptr) {
            write_as_is(p, static_cast<size_t>(end - p));
            return;
        }
        write_as_is(p, static_cast<size_t>(q - p));
        if (q + 1 == end) {
            cr_held_ = true;
            return;
        }
        // The CR of a CR LF is dropped, the LF goes out with what follows.
        if (q[1] != '\n')
            write_as_is(q, 1);
        p = q + 1;
    }
}

void OutputStream::flush()
{
    put(buffer_.get(), used_);
    used_ = 0;
}

void OutputStream::close()
{
    if (file_ == platform::kNoFile)
        return;
    if (cr_held_) {
        static const unsigned char cr = '\r';
        cr_held_ = false;
        write_as_is(&cr, 1);
    }
    flush();
    if (owned_) {
        int error = 0;
        if (!platform::close_file(file_, error))
            fail(error);
    }
    file_ = platform::kNoFile;
}

}  // namespace velm
