#ifndef VELM_PLATFORM_ENVIRONMENT_H
#define VELM_PLATFORM_ENVIRONMENT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_io.h"

// The system calls of a run that a test must be able to make fail, behind one
// object the run is given. Its own implementation calls the system
// (environment_posix.cc or environment_win32.cc); a test wraps it and fails
// the calls it chooses, so no product code holds a seam of its own: the
// rewrite's calls, and the threaded loop's reads, thread starts, memory
// requests, fault points, counts and sizes.
//
// A signal handler does not come here: what it removes it removes with the
// system's own call, which is safe in a handler.

namespace velm {
namespace platform {

/// The moments of a rewrite in place at which another program may act on
/// the file (append to it, rewrite it itself): what a test holds the rewrite
/// at, to act there as that program would.
enum class RewriteStep {
    /// The new text is written whole; nothing is checked or renamed yet.
    before_check,
    /// The original is checked; the names change next (with a backup, the
    /// original is first given a second name that becomes the backup's).
    before_rename,
    /// The new file has the original's name; the original is still open.
    after_rename,
};

/// The sizes the threaded line loop works with that a test may set, small
/// so that a small input makes many chunks; each one left unset is the
/// loop's own (see the loop's policy).
struct LoopSizes {
    std::optional<size_t> start;
    std::optional<size_t> probe;
    std::optional<unsigned> least_filtered_percent;
    std::optional<double> least_gain;
    std::optional<size_t> chunk;
    std::optional<size_t> result_cap;
    std::optional<size_t> chunks_per_thread;
    std::optional<size_t> budget;
};

/// What the threaded line loop tells the environment as it works: how a
/// test sees that the threads ran as it meant them to.
enum class LoopEvent {
    chunk_written,             ///< a chunk's result went out
    chunk_filtered_by_writer,  ///< a thread gave a chunk up, and the writer filtered it
    chunk_result_given_up,     ///< a thread gave a chunk up as its result grew too large, and the writer finished it
    input_taken_over,          ///< the writer took the rest of an input over from the threads
};

class Environment {
public:
    virtual ~Environment();

    // The names of remove_file, rename_file and link_file are looked up in
    // the directory at: on POSIX a directory descriptor, or kNoFile for the
    // current directory; on Windows always kNoFile, the names being full
    // paths.

    /// Removes the name of a file. False with the system's error code.
    virtual bool remove_file(FileHandle at, const std::string& name, int& error);

    /// Gives the file named from the name to, in one step. With replace, a
    /// file already named to is replaced by it; without, the call fails
    /// (EEXIST, ERROR_ALREADY_EXISTS) and changes nothing when one is there.
    /// False with the system's error code.
    virtual bool rename_file(FileHandle at, const std::string& from, const std::string& to, bool replace,
                             int& error);

    /// Gives the file named from a second name, to (a hard link). False with
    /// the system's error code; EPERM or ENOTSUP where the file system has
    /// no hard links.
    virtual bool link_file(FileHandle at, const std::string& from, const std::string& to, int& error);

    /// Windows' own replace: replacement takes the name of target and its
    /// attributes, and target is moved to backup first when backup is not
    /// empty (ReplaceFileW). The system may fail it half-way and leave the
    /// names other than they were; the error code tells how. POSIX has no
    /// such call: it fails there with ENOTSUP.
    virtual bool replace_file(const std::string& target, const std::string& replacement, const std::string& backup,
                              int& error);

    /// The names of the extended attributes of an open file that the process
    /// may see (on Linux, trusted.* only with the privilege for it), in the
    /// system's order. A file system without extended attributes has none;
    /// so has every file on a system without them (Windows). False with the
    /// system's error code.
    virtual bool list_attributes(FileHandle file, std::vector<std::string>& names, int& error);

    /// The value of an extended attribute of an open file. False with the
    /// system's error code (ENODATA on Linux: it has no such attribute).
    virtual bool get_attribute(FileHandle file, const std::string& name, std::string& value, int& error);

    /// Gives an open file an extended attribute, or a new value of one.
    virtual bool set_attribute(FileHandle file, const std::string& name, const std::string& value, int& error);

    /// Takes an extended attribute from an open file.
    virtual bool remove_attribute(FileHandle file, const std::string& name, int& error);

    /// Called at each step of every rewrite in place, with the file's name as
    /// the rewrite uses it; the system's environment does nothing here.
    virtual void rewrite_step(RewriteStep step, const std::string& name);

    // The threaded line loop. Its threads call these at once: a wrapper
    // keeps what it counts in atomics.

    /// Reads what the threaded loop filters, as read_bytes does.
    virtual long read_input(FileHandle file, void* buffer, size_t n, int& error);

    /// Asked before the threaded loop starts a thread, given how many it
    /// started for the pool so far: false refuses it, as a system that
    /// gives no more threads does. The system's environment refuses none.
    virtual bool may_start_thread(unsigned started);

    /// Asked before each request for memory that the threaded loop can go
    /// on without (a chunk's): false refuses it, as when memory ran out.
    /// The system's environment refuses none.
    virtual bool may_take_memory(size_t bytes);

    /// Called where the threads' tables for an input are made, and before
    /// each line (or piece of a longer one) of a chunk filtered while the
    /// threads run: the chunk's number from 1 in the input, the line's from
    /// 0 in what is filtered of the chunk, and whether the writer filters
    /// the chunk's rest in its turn. A test throws std::bad_alloc there, as
    /// a filter would that ran out of memory. The system's environment does
    /// nothing.
    virtual void making_thread_tools();
    virtual void before_chunk_line(uint64_t chunk, size_t line, bool in_writers_turn);

    /// Told what the threaded loop did, and how many threads filtered the
    /// input they took (as many as asked for, or fewer where the system gave
    /// no more or the memory budget allows no more). The system's
    /// environment keeps nothing.
    virtual void loop_event(LoopEvent event);
    virtual void threads_of_input(size_t threads);

    /// The threaded loop's sizes; the system's environment sets none.
    virtual LoopSizes loop_sizes() const;
};

/// The environment of the system itself, shared by every run of the process.
Environment& system_environment();

}  // namespace platform
}  // namespace velm

#endif
