#ifndef VELM_PLATFORM_DIRECTORY_POSIX_H
#define VELM_PLATFORM_DIRECTORY_POSIX_H

#include "platform/directory_services.h"
#include "platform/file_io.h"

// What the POSIX parts of the platform know of an open directory: a
// descriptor on it, relative to which its entries are opened, renamed and
// removed. Only the platform's POSIX files include this.

namespace velm {
namespace platform {

/// A directory the POSIX directory services opened.
class PosixDirectory : public Directory {
public:
    explicit PosixDirectory(int fd) : fd_(fd) {}
    ~PosixDirectory() override;
    PosixDirectory(const PosixDirectory&) = delete;
    PosixDirectory& operator=(const PosixDirectory&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

/// The descriptor of a directory the POSIX services opened; -1 (every call
/// given it fails with EBADF) for any other.
int directory_descriptor(const Directory& directory);

/// open_input_file for a name relative to the directory descriptor (AT_FDCWD:
/// the current directory).
FileHandle open_input_file_at(int directory, const char* name, int& error);

}  // namespace platform
}  // namespace velm

#endif
