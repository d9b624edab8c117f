#ifndef VELM_PLATFORM_DIRECTORY_SERVICES_FAKE_H
#define VELM_PLATFORM_DIRECTORY_SERVICES_FAKE_H

#include <map>
#include <string>
#include <vector>

#include "platform/directory_services.h"

namespace velm {
namespace platform {

/// Directory services over an in-memory tree, for tests of the search. Paths
/// are written "C:/dir/name"; every drive has its own current directory, as
/// on a system with drives. Every operation that changes the place or lists a
/// directory is written to log, so a test can check the order of the work.
class FakeDirectoryServices : public DirectoryServices {
public:
    /// Drive C with an empty root, current.
    FakeDirectoryServices();

    /// Adds a drive with an empty root.
    void add_drive(int drive);
    /// Adds a file, and every directory above it that is missing.
    void add_file(const std::string& path, bool hidden = false, FileIdentity identity = FileIdentity());
    /// Adds a directory, and every directory above it that is missing.
    void add_directory(const std::string& path, bool hidden = false);
    /// Makes a directory that can be listed but never entered: it is not
    /// there for the search, or, with an error code, entering it fails so.
    void forbid_entering(const std::string& path, int error = 0) { forbidden_[path] = error; }
    /// Makes every listing of a directory fail with this error code (0: never).
    void fail_listing(const std::string& path, int error)
    {
        if (error == 0)
            listing_errors_.erase(path);
        else
            listing_errors_[path] = error;
    }
    /// Makes save_place fail with this error code from now on (0: never).
    void fail_saving(int error) { save_error_ = error; }

    /// The current directory of the current drive, "C:/dir".
    std::string where() const;

    std::vector<std::string> log;

    int current_drive() override { return drive_; }
    void change_drive(int drive) override;
    bool change_directory(const std::string& path, int& error) override;
    /// A directory's identity is that of its full path: nothing replaces one.
    FileIdentity identify_directory(const std::string& path) override;
    bool change_directory_to(const std::string& path, const FileIdentity& expected, bool& replaced,
                             int& error) override;
    bool enter_subdirectory(const std::string& name, int& error) override;
    std::unique_ptr<SavedPlace> save_place(int& error) override;
    bool restore_place(const SavedPlace& place, int& error) override;
    Listing list(const std::string& wildcard) override;
    FileIdentity identify_file(const std::string& path) override;
    bool is_directory(const std::string& path) override;

private:
    struct Node {
        bool directory = false;
        bool hidden = false;
        FileIdentity identity;
    };

    /// The full path ("C:/a/b") that path names from the current place, or
    /// empty when it names no drive there is.
    std::string resolve(const std::string& path) const;
    /// Whether full is a directory that may be entered; error tells why not.
    bool enterable(const std::string& full, int& error) const;
    void add(const std::string& path, bool directory, bool hidden, FileIdentity identity);

    std::map<std::string, Node> nodes_;     ///< by full path; a root is "C:/"
    std::map<int, std::string> current_;    ///< current directory of each drive
    std::map<std::string, int> forbidden_;
    std::map<std::string, int> listing_errors_;
    int drive_ = 2;
    int save_error_ = 0;
};

}  // namespace platform
}  // namespace velm

#endif
