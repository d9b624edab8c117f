#ifndef VELM_PLATFORM_FILE_IO_H
#define VELM_PLATFORM_FILE_IO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

// Byte-exact file input and output of the operating system: files are opened
// in binary mode and standard input and output are used byte for byte, so no
// line end is ever translated. The build picks the implementation
// (file_io_posix.cc or file_io_win32.cc); this header carries nothing
// platform-specific.

namespace velm {
namespace platform {

/// An open file of the operating system, or kNoFile.
using FileHandle = std::intptr_t;
constexpr FileHandle kNoFile = -1;

/// Makes sure standard input, output and error are open, so that no file the
/// program opens can take their place: a closed one is opened on the null
/// device the wrong way round (standard output read-only), so that using it
/// still fails and is reported instead of writing into another file.
void guard_standard_streams();

FileHandle standard_input();
FileHandle standard_output();

/// Opens an existing file for reading. On failure returns kNoFile and stores
/// the system's error code in error.
FileHandle open_for_reading(const char* name, int& error);

/// The error code of a file that opened as no regular file (a FIFO, a
/// device or a directory put where the search had found a regular file).
constexpr int kErrorNotRegularFile = -1000;

/// Opens a file that the search found, for reading: the open never waits
/// (a FIFO put in the file's place cannot block it), and what opened must be
/// a regular file, else it is closed again and the error is
/// kErrorNotRegularFile.
FileHandle open_input_file(const char* name, int& error);

/// Creates a file for writing, or empties it if it exists.
FileHandle create_for_writing(const char* name, int& error);

/// Opens an existing file for writing after its end: what it holds stays,
/// and every write goes after the last byte. A name that names no file fails.
FileHandle open_for_appending(const char* name, int& error);

/// Opens the null device for writing: what is written to it goes nowhere.
FileHandle open_null_output(int& error);

/// Reads at most n bytes. Returns the count, 0 at the end of the input, or -1
/// on an error (stored in error). An interrupted read is retried.
long read_bytes(FileHandle file, void* buffer, size_t n, int& error);

/// Reads the file from where it stands to its end, appending to bytes; false
/// on an error (stored in error), with what was read before it appended.
inline bool read_to_end(FileHandle file, std::string& bytes, int& error)
{
    char buffer[1 << 16];
    for (;;) {
        const long got = read_bytes(file, buffer, sizeof buffer, error);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(got));
    }
}

/// Writes all n bytes; false on an error (stored in error).
bool write_bytes(FileHandle file, const void* data, size_t n, int& error);

/// Lets a pipe that file writes to hold at least bytes (where the system
/// allows it; a pipe's own limit or refusal is kept): a writer faster than
/// its reader then hands over many blocks before it waits, instead of one.
/// Anything but a pipe, and a pipe that holds as much already, stays as it
/// is.
void widen_pipe(FileHandle file, size_t bytes);

/// Closes a file that open_for_reading or create_for_writing gave.
bool close_file(FileHandle file, int& error);

/// The system's text for an error code (and for kErrorNotRegularFile).
std::string error_text(int error);

/// What makes a file the same file whatever name it was reached by.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
    /// The size of the file when it was examined (not part of its identity).
    std::uint64_t size = 0;

    bool operator==(const FileIdentity& o) const
    {
        return valid && o.valid && device == o.device && inode == o.inode;
    }
};

/// A set of files by identity, looked up in constant time, so that a group
/// that remembers every file it wrote stays linear in its files. An invalid
/// identity is never held and never found.
class FileIdentitySet {
public:
    bool contains(const FileIdentity& identity) const
    {
        return identity.valid && set_.count(Key{identity.device, identity.inode}) != 0;
    }
    void add(const FileIdentity& identity)
    {
        if (identity.valid)
            set_.insert(Key{identity.device, identity.inode});
    }
    size_t size() const { return set_.size(); }

private:
    struct Key {
        std::uint64_t device;
        std::uint64_t inode;
        bool operator==(const Key& o) const { return device == o.device && inode == o.inode; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<std::uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
        }
    };
    std::unordered_set<Key, KeyHash> set_;
};

/// The identity of an open file; invalid when it is no regular file (a pipe,
/// a terminal) or cannot be examined.
FileIdentity identify(FileHandle file);

/// The identity of the file a name leads to, exactly as open would read the
/// name (symbolic links followed); invalid when it leads to no regular file.
FileIdentity identify_name(const char* name);

}  // namespace platform
}  // namespace velm

#endif
