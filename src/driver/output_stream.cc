/*
 * Gathers output in a buffer and writes it to the file in order; the first error is kept, and
 * after it put drops all later bytes, so callers may go on writing.
 */
#include "driver/output_stream.h"

#include "common/messages.h"

namespace velm {

OutputStream::OutputStream(platform::FileHandle file, std::string name, bool owned)
    : file_(file), name_(std::move(name)), owned_(owned), buffer_(new unsigned char[kBufferSize])
{
}

OutputStream::~OutputStream() { close(); }

void OutputStream::fail(int error)
{
    if (!failed_)
        error_ = error;
    if (!failed_ && !quiet_)
        report_error("write error: %s: %s", name_.c_str(), platform::error_text(error).c_str());
    failed_ = true;
}

void OutputStream::put(const unsigned char* data, size_t n)
{
    if (failed_ || n == 0)
        return;
    if (observer_)
        observer_(data, n);
    int error = 0;
    if (!platform::write_bytes(file_, data, n, error))
        fail(error);
}

void OutputStream::write_through(const unsigned char* data, size_t n)
{
    // The buffered bytes go out first to keep the order, which also leaves the buffer empty for an
    // n below kBufferSize.
    flush();
    if (n >= kBufferSize) {
        put(data, n);
        return;
    }
    std::memcpy(buffer_.get(), data, n);
    used_ = n;
}

void OutputStream::flush()
{
    put(buffer_.get(), used_);
    used_ = 0;
}

void OutputStream::close()
{
    // A second close, such as the destructor's after an explicit one, does nothing.
    if (file_ == platform::kNoFile)
        return;
    flush();
    if (owned_) {
        int error = 0;
        if (!platform::close_file(file_, error))
            fail(error);
    }
    file_ = platform::kNoFile;
}

}  // namespace velm
