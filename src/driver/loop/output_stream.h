#ifndef VELM_DRIVER_LOOP_OUTPUT_STREAM_H
#define VELM_DRIVER_LOOP_OUTPUT_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/messages.h"
#include "driver/loop/loop_policy.h"
#include "platform/file_io.h"

namespace velm {

/// The output of one file argument: an output file or standard output, written
/// through one large buffer. Every write is checked; the first failure is
/// reported ("velm: write error: NAME: REASON") and later writes to the same
/// opening are dropped, so the run goes on and ends with the failure status.
/// Between flushes the system gets blocks of kBufferSize bytes, wherever the
/// writes begin and end: which bytes a failed block held depends on the bytes
/// alone.
class OutputStream {
public:
    /// name is what messages call the output (the file name, or "stdout");
    /// an owned file is closed by close() or the destructor. A failure is
    /// reported to reporter.
    OutputStream(platform::FileHandle file, std::string name, bool owned, Reporter& reporter);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    void write(const unsigned char* data, size_t n)
    {
        if (lf_line_ends_)
            write_with_lf_line_ends(data, n);
        else
            write_as_is(data, n);
    }

    /// From now on every CR LF written goes out as LF (on), also one whose
    /// CR ends one write and whose LF begins the next; a bare CR or LF goes
    /// out as it is. A CR that ends a write waits for the next write or
    /// close, and flush leaves it waiting; turned off, the stream writes a
    /// waiting CR first, as the bare CR it is.
    void write_lf_line_ends(bool on)
    {
        if (!on && cr_held_) {
            static const unsigned char cr = '\r';
            cr_held_ = false;
            write_as_is(&cr, 1);
        }
        lf_line_ends_ = on;
    }

    /// Hands the buffered bytes to the operating system.
    void flush();
    /// Flushes and, for an owned file, closes it; a failure is reported.
    void close();

    /// From now on the bytes that would go to the system are appended to
    /// *kept instead (a dry run that shows the new text); null ends that.
    void keep_output_in(std::string* kept) { kept_ = kept; }

    platform::FileHandle handle() const { return file_; }
    /// The bytes given to write() since the stream was made.
    uint64_t bytes_written() const { return handed_ + used_; }
    /// Whether a write to this opening failed (and was reported, unless
    /// keep_failures_quiet was called).
    bool failed() const { return failed_; }

    /// Keeps the first failure for error() instead of reporting it, for a
    /// caller that reports it in its own words.
    void keep_failures_quiet() { quiet_ = true; }
    /// The system error code of the first failed write or close.
    int error() const { return error_; }

private:
    static constexpr size_t kBufferSize = policy::kOutputBlock;

    void write_as_is(const unsigned char* data, size_t n)
    {
        if (n <= kBufferSize - used_) {
            std::memcpy(buffer_.get() + used_, data, n);
            used_ += n;
        } else {
            write_through(data, n);
        }
    }
    void write_with_lf_line_ends(const unsigned char* data, size_t n);
    void write_through(const unsigned char* data, size_t n);
    void put(const unsigned char* data, size_t n);
    void fail(int error);

    platform::FileHandle file_;
    std::string name_;
    bool owned_;
    Reporter& reporter_;
    bool failed_ = false;
    bool quiet_ = false;
    int error_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    size_t used_ = 0;
    uint64_t handed_ = 0;  // bytes that left the buffer
    bool lf_line_ends_ = false;
    /// A CR that ended the last write, which an LF may still follow.
    bool cr_held_ = false;
    std::string* kept_ = nullptr;
};

}  // namespace velm

#endif
