/*
 * Implements the byte-wise file interface directly on POSIX descriptors, with a FileHandle holding
 * the descriptor number. Opening yields a handle or kNoFile with errno in error, and the handle
 * then goes through reading or writing to closing. Calls that a signal interrupts are retried in
 * most places, so callers need not deal with EINTR. Identities come from the device and inode
 * numbers, which lets an open handle be compared with a name.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/directory_posix.h"

// POSIX file input and output. There is no text mode on POSIX: every byte is
// read and written as it is.

namespace velm {
namespace platform {

// Has to run before the program opens other files, because open hands out the lowest free
// descriptor.
void guard_standard_streams()
{
    // Standard input gets a write-only descriptor and standard output a
    // read-only one: reading or writing them fails as it would when closed.
    // Standard error is opened for writing: its messages then go nowhere
    // rather than into an output file that took descriptor 2.
    const int modes[3] = {O_WRONLY, O_RDONLY, O_WRONLY};
    for (int fd = 0; fd < 3; ++fd) {
        // EBADF means that the descriptor is closed; a stream that is open is left alone.
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int opened = ::open("/dev/null", modes[fd]);
            // Going upwards from 0, the lowest free number is normally fd itself, so the copy is
            // needed only if open returned another one.
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
}

FileHandle standard_input() { return STDIN_FILENO; }
FileHandle standard_output() { return STDOUT_FILENO; }

FileHandle open_for_reading(const char* name, int& error)
{
    int fd;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    return fd;
}

// AT_FDCWD makes a relative name resolve against the current directory, as plain open does.
FileHandle open_input_file(const char* name, int& error) { return open_input_file_at(AT_FDCWD, name, error); }

FileHandle open_input_file_at(int directory, const char* name, int& error)
{
    int fd;
    do {
        // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type
        // check below can turn it away.
        fd = ::openat(directory, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    struct stat st;
    // The check is made on the descriptor, not the name, so it concerns the very file that will be
    // read.
    const bool examined = ::fstat(fd, &st) == 0;
    if (!examined || !S_ISREG(st.st_mode)) {
        // errno means something only if fstat failed, and it is taken before close can change it.
        error = examined ? kErrorNotRegularFile : errno;
        ::close(fd);
        return kNoFile;
    }
    // Reads of a regular file never wait anyway; the flag goes for good form.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileHandle create_for_writing(const char* name, int& error)
{
    int fd;
    do {
        // O_TRUNC drops the old content as soon as the open succeeds, before any write. The mode
        // 0666 is narrowed by the process's umask.
        fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    return fd;
}

FileHandle open_for_appending(const char* name, int& error)
{
    int fd;
    do {
        // Without O_CREAT a missing file is an error. O_APPEND moves to the current end at each
        // write, even if another program has extended the file.
        fd = ::open(name, O_WRONLY | O_APPEND | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    return fd;
}

FileHandle open_null_output(int& error)
{
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return kNoFile;
    }
    return fd;
}

long read_bytes(FileHandle file, void* buffer, size_t n, int& error)
{
    for (;;) {
        // May give fewer bytes than asked before the end is reached, so callers loop until 0.
        // Asking for 0 bytes also gives 0.
        const ssize_t got = ::read(static_cast<int>(file), buffer, n);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

void widen_pipe(FileHandle file, size_t bytes)
{
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    const int fd = static_cast<int>(file);
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode))
        return;
    const int holds = ::fcntl(fd, F_GETPIPE_SZ);
    // The pipe is only ever enlarged: one holding 65536 bytes is left alone when 4096 are asked
    // for. A refusal is ignored because the size affects speed, not correctness.
    if (holds >= 0 && static_cast<size_t>(holds) < bytes)
        (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
#else
    (void)file;
    (void)bytes;
#endif
}

bool write_bytes(FileHandle file, const void* data, size_t n, int& error)
{
    const char* p = static_cast<const char*>(data);
    // A write may take just part of the data: if 4 of 10 bytes go out, p moves on by 4 and the
    // remaining 6 are tried next. After a failure, earlier parts may already be in the file.
    while (n > 0) {
        const ssize_t put = ::write(static_cast<int>(file), p, n);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool close_file(FileHandle file, int& error)
{
    // An interrupted close counts as done. Linux has released the descriptor by then, and a second
    // close could hit a file that has since been given the same number.
    if (::close(static_cast<int>(file)) != 0 && errno != EINTR) {
        error = errno;
        return false;
    }
    return true;
}

std::string error_text(int error)
{
    if (error == kErrorNotRegularFile)
        return "not a regular file";
    return std::strerror(error);
}

namespace {

FileIdentity identity_of(const struct stat& st)
{
    FileIdentity id;
    // For anything but a regular file id stays invalid, and an invalid identity equals nothing,
    // not even itself.
    if (S_ISREG(st.st_mode)) {
        id.device = static_cast<std::uint64_t>(st.st_dev);
        id.inode = static_cast<std::uint64_t>(st.st_ino);
        id.valid = true;
        id.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    }
    return id;
}

}  // namespace

FileIdentity identify(FileHandle file)
{
    struct stat st;
    if (::fstat(static_cast<int>(file), &st) != 0)
        return FileIdentity();
    return identity_of(st);
}

FileIdentity identify_name(const char* name)
{
    struct stat st;
    // stat follows symbolic links, so a link yields the identity of its target. A missing file and
    // a failed lookup both come back as an invalid identity, without an error code.
    if (::stat(name, &st) != 0)
        return FileIdentity();
    return identity_of(st);
}

}  // namespace platform
}  // namespace velm
