/*
 * Keeps a directory tree in memory and answers the directory services from it. directories_ maps a
 * directory's full path, such as "C:/a", to its entries by name, and current_ holds each drive's
 * current directory, so a drive must be added before paths on it. Paths to open or identify pass
 * through resolve to reach that spelling, whereas the set-up calls expect it already. An open
 * directory carries just its full path, by which later calls look it up again. Opens and listings
 * are logged, failed ones included.
 */
#include "platform/directory_services_fake.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <stdexcept>

namespace velm {
namespace platform {

namespace {

/// The drive whose current directory a path without a drive is read against.
constexpr int kCurrentDrive = 2;

// Drive 2 gives "C:/". A root is the one full path that ends in a slash, which join and
// identify_file allow for.
std::string root_of(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":/"; }

/// "C:/a" + "b" gives "C:/a/b"; "C:/" + "b" gives "C:/b".
std::string join(const std::string& directory, const std::string& name)
{
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

class FakeDirectory : public Directory {
public:
    explicit FakeDirectory(std::string full) : full(std::move(full)) {}
    std::string full;
};

}  // namespace

FakeDirectoryServices::FakeDirectoryServices() { add_drive(kCurrentDrive); }

void FakeDirectoryServices::add_drive(int drive)
{
    // Indexing creates an empty entry map, so a drive with nothing on it can still be opened and
    // listed.
    directories_[root_of(drive)];
    current_[drive] = root_of(drive);
}

void FakeDirectoryServices::add(const std::string& path, bool directory, bool hidden, FileIdentity identity)
{
    // The shortest path accepted is like "C:/a": a root itself cannot be added. Nothing is stored
    // before this check passes.
    if (path.size() < 4 || path[1] != ':' || path[2] != '/' || current_.count(path[0] - 'A') == 0)
        throw std::invalid_argument("fake paths are written C:/...: " + path);
    // Every directory above the new entry.
    std::string parent = path.substr(0, 3);
    // For "C:/a/b.txt" the first pass records "a" as a directory in "C:/", the second records
    // "b.txt" in "C:/a".
    for (size_t at = 3; at < path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        const std::string name = path.substr(at, slash - at);
        const std::string full = join(parent, name);
        Entry& entry = directories_[parent][name];
        if (slash == path.size()) {
            entry.directory = directory;
            entry.hidden = hidden;
            entry.identity = identity;
            if (directory)
                directories_[full];
        } else {
            // Only the kind is set, so a directory added earlier as hidden stays hidden when
            // something is added below it.
            entry.directory = true;
            directories_[full];
        }
        parent = full;
        at = slash + 1;
    }
}

void FakeDirectoryServices::add_file(const std::string& path, bool hidden, FileIdentity identity)
{
    add(path, false, hidden, identity);
}

void FakeDirectoryServices::add_directory(const std::string& path, bool hidden)
{
    add(path, true, hidden, FileIdentity());
}

void FakeDirectoryServices::set_current(const std::string& full)
{
    if (directories_.count(full) == 0)
        throw std::invalid_argument("no such fake directory: " + full);
    current_[full[0] - 'A'] = full;
}

// Error 0 lifts a failure set before. The path must be the full one, because list looks it up
// unresolved.
void FakeDirectoryServices::fail_listing(const std::string& path, int error)
{
    if (error == 0)
        listing_errors_.erase(path);
    else
        listing_errors_[path] = error;
}

// Gives the full path, or an empty string for an unknown drive. With "C:/a" current, "..\b/./c"
// starts from the part "a", drops it and yields "C:/b/c".
std::string FakeDirectoryServices::resolve(const std::string& path) const
{
    int drive = kCurrentDrive;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        // Setting bit 0x20 makes the letter lower case, so "D:" and "d:" both give 3.
        drive = (path[0] | 0x20) - 'a';
        rest = path.substr(2);
    }
    if (current_.count(drive) == 0)
        return "";
    rest = with_slash_separators(rest);

    std::vector<std::string> parts;
    // After the drive is taken off, a leading slash means its root; anything else, even nothing,
    // starts from that drive's current directory.
    const std::string base = rest.compare(0, 1, "/") == 0 ? root_of(drive) : current_.at(drive);
    for (size_t at = 3; at < base.size();) {
        const size_t slash = std::min(base.find('/', at), base.size());
        parts.push_back(base.substr(at, slash - at));
        at = slash + 1;
    }
    for (size_t at = 0; at <= rest.size();) {
        const size_t slash = std::min(rest.find('/', at), rest.size());
        const std::string part = rest.substr(at, slash - at);
        if (part == "..") {
            // ".." at the root stays at the root.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string full = root_of(drive);
    for (size_t i = 0; i < parts.size(); ++i)
        full += (i == 0 ? "" : "/") + parts[i];
    return full;
}

// A directory that does not exist leaves error at 0; a forbidden one reports the code stored for
// it.
bool FakeDirectoryServices::enterable(const std::string& full, int& error) const
{
    error = 0;
    if (directories_.count(full) == 0)
        return false;
    const auto forbidden = forbidden_.find(full);
    if (forbidden == forbidden_.end())
        return true;
    error = forbidden->second;
    return false;
}

// The cast is unchecked: the directory must be one that open_directory here returned.
const std::string& FakeDirectoryServices::path_of(const Directory& directory)
{
    return static_cast<const FakeDirectory&>(directory).full;
}

std::unique_ptr<Directory> FakeDirectoryServices::open_directory(const Directory* parent, const std::string& name,
                                                                 int& error)
{
    error = 0;
    std::string full;
    if (parent != nullptr) {
        // A listed name is joined as it stands, not resolved; an empty one or one with a slash
        // leaves full empty and the open fails with error 0.
        if (!name.empty() && name.find('/') == std::string::npos)
            full = join(path_of(*parent), name);
    } else {
        full = resolve(name);
    }
    const bool ok = !full.empty() && enterable(full, error);
    log.push_back("open " + name + (parent != nullptr ? " in " + path_of(*parent) : std::string()) +
                  (ok ? "" : " failed"));
    if (!ok)
        return nullptr;
    return std::unique_ptr<Directory>(new FakeDirectory(full));
}

FileIdentity FakeDirectoryServices::identify(const Directory& directory)
{
    const std::string& full = path_of(directory);
    FileIdentity identity;
    // The generation is part of the hashed text, so a changed generation gives the same path a new
    // identity, as if another directory stood there.
    identity.inode = std::hash<std::string>()(full + "#" + std::to_string(generation_[full]));
    identity.valid = true;
    return identity;
}

Listing FakeDirectoryServices::list(const Directory& directory, const std::string& wildcard)
{
    const std::string& full = path_of(directory);
    log.push_back("list " + wildcard + " in " + full);
    Listing listing;
    // A failure set by fail_listing returns its code with no entries.
    const auto failure = listing_errors_.find(full);
    if (failure != listing_errors_.end()) {
        listing.error = failure->second;
        return listing;
    }
    // The map holds each directory's entries in name order.
    for (const auto& named : directories_.at(full)) {
        if (!wildcard_matches(wildcard, named.first))
            continue;
        DirectoryEntry entry;
        entry.name = named.first;
        entry.kind = named.second.directory ? EntryKind::directory : EntryKind::file;
        entry.hidden = named.second.hidden;
        entry.identity = named.second.identity;
        listing.entries.push_back(entry);
    }
    return listing;
}

// The tree holds no file contents, so opening any file fails.
FileHandle FakeDirectoryServices::open_input(const Directory&, const std::string&, int& error)
{
    error = ENOENT;
    return kNoFile;
}

FileIdentity FakeDirectoryServices::identify_file(const std::string& path)
{
    // resolve would turn an empty path into the current directory, but here it names nothing.
    const std::string full = path.empty() ? "" : resolve(path);
    const size_t slash = full.rfind('/');
    // The empty test comes first because slash is npos then; the second test catches a root, which
    // has no name after its slash.
    if (full.empty() || slash + 1 == full.size())
        return FileIdentity();
    // "C:/x" has its slash at 2 and keeps it, giving "C:/"; "C:/a/x" gives "C:/a".
    const std::string parent = slash == 2 ? full.substr(0, 3) : full.substr(0, slash);
    const auto directory = directories_.find(parent);
    if (directory == directories_.end())
        return FileIdentity();
    const auto entry = directory->second.find(full.substr(slash + 1));
    if (entry == directory->second.end() || entry->second.directory)
        return FileIdentity();
    return entry->second.identity;
}

bool FakeDirectoryServices::is_directory(const std::string& path)
{
    const std::string full = path.empty() ? "" : resolve(path);
    // Existence alone counts, so a forbidden directory is still reported as one.
    return !full.empty() && directories_.count(full) != 0;
}

}  // namespace platform
}  // namespace velm
