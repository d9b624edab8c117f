// A library that tests load into velm with LD_PRELOAD: it passes the calls
// that open, sync and name files on to the C library and logs each, one line
// of tab-separated fields, to the file named by VELM_TEST_SYSCALL_LOG, so
// that a test can check their order:
//   open    fd  dirfd  path           (mkstemp and the like included)
//   sync    fd  result                (fsync and fdatasync)
//   rename  olddirfd  old  newdirfd  new  result
//   link    olddirfd  old  newdirfd  new  flags  result
// dirfd is AT_FDCWD (-100) for a path taken from the working directory.
//
// With VELM_TEST_HOLD_RENAME naming a FIFO, the first rename of the run waits
// before it is made: it opens the FIFO for reading, which returns once the
// test has opened it for writing (so the test knows velm is there), and reads
// until the test closes it; the test acts on the tree in between.

// The checked inline forms of open would clash with the definitions here.
#undef _FORTIFY_SOURCE

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

int log_fd = -1;

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using Open2Fn = int (*)(const char*, int);
using OpenAt2Fn = int (*)(int, const char*, int);
using MkstempFn = int (*)(char*);
using MkostempFn = int (*)(char*, int);
using SyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using RenameAtFn = int (*)(int, const char*, int, const char*);
using RenameAt2Fn = int (*)(int, const char*, int, const char*, unsigned);
using LinkFn = int (*)(const char*, const char*);
using LinkAtFn = int (*)(int, const char*, int, const char*, int);

/// Writes one line of fields; errno is kept as the call left it.
void log_line(std::initializer_list<std::string> fields)
{
    if (log_fd < 0)
        return;
    const int saved = errno;
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : "\t") + field;
    line += '\n';
    const ssize_t ignored = ::write(log_fd, line.data(), line.size());
    (void)ignored;
    errno = saved;
}

/// Holds the first rename of the run while the test acts (see above).
void hold_first_rename()
{
    static bool held = false;
    const char* fifo = std::getenv("VELM_TEST_HOLD_RENAME");
    if (held || fifo == nullptr)
        return;
    held = true;
    const int saved = errno;
    const int fd = next<OpenFn>("open")(fifo, O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        char byte;
        while (::read(fd, &byte, 1) > 0) {
        }
        ::close(fd);
    }
    errno = saved;
}

std::string str(long n) { return std::to_string(n); }
std::string str(const char* s) { return s != nullptr ? s : "(null)"; }

int logged_open(int fd, int dirfd, const char* path)
{
    if (fd >= 0)
        log_line({"open", str(fd), str(dirfd), str(path)});
    return fd;
}

bool has_mode(int flags)
{
#ifdef O_TMPFILE
    if ((flags & O_TMPFILE) == O_TMPFILE)
        return true;
#endif
    return (flags & O_CREAT) != 0;
}

__attribute__((constructor)) void open_log()
{
    const char* path = std::getenv("VELM_TEST_SYSCALL_LOG");
    if (path != nullptr)
        log_fd = next<OpenFn>("open")(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

}  // namespace

extern "C" {

#define VELM_OPEN(name)                                                      \
    int name(const char* path, int flags, ...)                               \
    {                                                                        \
        mode_t mode = 0;                                                     \
        if (has_mode(flags)) {                                               \
            va_list args;                                                    \
            va_start(args, flags);                                           \
            mode = static_cast<mode_t>(va_arg(args, int));                   \
            va_end(args);                                                    \
        }                                                                    \
        return logged_open(next<OpenFn>(#name)(path, flags, mode), AT_FDCWD, path); \
    }
#define VELM_OPENAT(name)                                                               \
    int name(int dirfd, const char* path, int flags, ...)                               \
    {                                                                                   \
        mode_t mode = 0;                                                                \
        if (has_mode(flags)) {                                                          \
            va_list args;                                                               \
            va_start(args, flags);                                                      \
            mode = static_cast<mode_t>(va_arg(args, int));                              \
            va_end(args);                                                               \
        }                                                                               \
        return logged_open(next<OpenAtFn>(#name)(dirfd, path, flags, mode), dirfd, path); \
    }

VELM_OPEN(open)
VELM_OPEN(open64)
VELM_OPENAT(openat)
VELM_OPENAT(openat64)

// The checked forms that _FORTIFY_SOURCE calls in place of open and openat.
int __open_2(const char* path, int flags) { return logged_open(next<Open2Fn>("__open_2")(path, flags), AT_FDCWD, path); }
int __open64_2(const char* path, int flags)
{
    return logged_open(next<Open2Fn>("__open64_2")(path, flags), AT_FDCWD, path);
}
int __openat_2(int dirfd, const char* path, int flags)
{
    return logged_open(next<OpenAt2Fn>("__openat_2")(dirfd, path, flags), dirfd, path);
}
int __openat64_2(int dirfd, const char* path, int flags)
{
    return logged_open(next<OpenAt2Fn>("__openat64_2")(dirfd, path, flags), dirfd, path);
}

// The C library opens the files these make without going through open.
int mkstemp(char* templ) { return logged_open(next<MkstempFn>("mkstemp")(templ), AT_FDCWD, templ); }
int mkstemp64(char* templ) { return logged_open(next<MkstempFn>("mkstemp64")(templ), AT_FDCWD, templ); }
int mkostemp(char* templ, int flags)
{
    return logged_open(next<MkostempFn>("mkostemp")(templ, flags), AT_FDCWD, templ);
}
int mkostemp64(char* templ, int flags)
{
    return logged_open(next<MkostempFn>("mkostemp64")(templ, flags), AT_FDCWD, templ);
}

int fsync(int fd)
{
    const int result = next<SyncFn>("fsync")(fd);
    log_line({"sync", str(fd), str(result)});
    return result;
}
int fdatasync(int fd)
{
    const int result = next<SyncFn>("fdatasync")(fd);
    log_line({"sync", str(fd), str(result)});
    return result;
}

int rename(const char* from, const char* to)
{
    hold_first_rename();
    const int result = next<RenameFn>("rename")(from, to);
    log_line({"rename", str(AT_FDCWD), str(from), str(AT_FDCWD), str(to), str(result)});
    return result;
}
int renameat(int from_dir, const char* from, int to_dir, const char* to)
{
    hold_first_rename();
    const int result = next<RenameAtFn>("renameat")(from_dir, from, to_dir, to);
    log_line({"rename", str(from_dir), str(from), str(to_dir), str(to), str(result)});
    return result;
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    hold_first_rename();
    const int result = next<RenameAt2Fn>("renameat2")(from_dir, from, to_dir, to, flags);
    log_line({"rename", str(from_dir), str(from), str(to_dir), str(to), str(result)});
    return result;
}

int link(const char* from, const char* to)
{
    const int result = next<LinkFn>("link")(from, to);
    log_line({"link", str(AT_FDCWD), str(from), str(AT_FDCWD), str(to), "0", str(result)});
    return result;
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    const int result = next<LinkAtFn>("linkat")(from_dir, from, to_dir, to, flags);
    log_line({"link", str(from_dir), str(from), str(to_dir), str(to), str(flags), str(result)});
    return result;
}

}  // extern "C"
