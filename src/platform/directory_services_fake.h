#ifndef VELM_PLATFORM_DIRECTORY_SERVICES_FAKE_H
#define VELM_PLATFORM_DIRECTORY_SERVICES_FAKE_H

#include <map>
#include <string>
#include <vector>

#include "platform/directory_services.h"

namespace velm {
namespace platform {

/// Directory services over an in-memory tree, for tests of the search: a
/// map from each directory's full path ("C:/dir") to its entries. Every
/// drive has its own current directory, as on a system with drives. Every
/// directory opened and every listing is written to log, so a test can check
/// the order of the work.
class FakeDirectoryServices : public DirectoryServices {
public:
    /// Drive C with an empty root, current at its root.
    FakeDirectoryServices();

    /// Adds a drive with an empty root.
    void add_drive(int drive);
    /// Adds a file, and every directory above it that is missing.
    void add_file(const std::string& path, bool hidden = false, FileIdentity identity = FileIdentity());
    /// Adds a directory, and every directory above it that is missing.
    void add_directory(const std::string& path, bool hidden = false);
    /// Makes a directory current on its drive, as the process found it.
    void set_current(const std::string& full);
    /// Makes a directory that can be listed but never opened: it is not
    /// there for the search, or, with an error code, opening it fails so.
    void forbid_entering(const std::string& path, int error = 0) { forbidden_[path] = error; }
    /// Makes every listing of a directory fail with this error code (0: never).
    void fail_listing(const std::string& path, int error);
    /// Gives the directory another identity from now on, as a directory put
    /// in its place would have.
    void replace_directory(const std::string& path) { ++generation_[path]; }

    std::vector<std::string> log;

    std::unique_ptr<Directory> open_directory(const Directory* parent, const std::string& name,
                                              int& error) override;
    FileIdentity identify(const Directory& directory) override;
    Listing list(const Directory& directory, const std::string& wildcard) override;
    /// Opens nothing: the fake holds no bytes. Fails with ENOENT.
    FileHandle open_input(const Directory& directory, const std::string& name, int& error) override;
    FileIdentity identify_file(const std::string& path) override;
    bool is_directory(const std::string& path) override;

    /// The full path of a directory this opened.
    static const std::string& path_of(const Directory& directory);

private:
    struct Entry {
        bool directory = false;
        bool hidden = false;
        FileIdentity identity;
    };

    /// The full path ("C:/a/b") that path names from the current place, or
    /// empty when it names no drive there is.
    std::string resolve(const std::string& path) const;
    /// Whether full is a directory that may be opened; error tells why not.
    bool enterable(const std::string& full, int& error) const;
    void add(const std::string& path, bool directory, bool hidden, FileIdentity identity);

    /// Each directory's entries by name; a root is "C:/".
    std::map<std::string, std::map<std::string, Entry>> directories_;
    std::map<int, std::string> current_;  ///< current directory of each drive
    std::map<std::string, int> forbidden_;
    std::map<std::string, int> listing_errors_;
    std::map<std::string, int> generation_;
};

}  // namespace platform
}  // namespace velm

#endif
