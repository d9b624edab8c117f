#include "platform/directory_services_fake.h"

#include <functional>

#include <algorithm>
#include <stdexcept>

namespace velm {
namespace platform {

namespace {

class FakePlace : public SavedPlace {
public:
    FakePlace(int drive, std::string directory) : drive(drive), directory(std::move(directory)) {}
    int drive;
    std::string directory;
};

std::string root_of(int drive) { return std::string(1, static_cast<char>('A' + drive)) + ":/"; }

/// "C:/a" + "b" gives "C:/a/b"; "C:/" + "b" gives "C:/b".
std::string join(const std::string& directory, const std::string& name)
{
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

FakeDirectoryServices::FakeDirectoryServices() { add_drive(2); }

void FakeDirectoryServices::add_drive(int drive)
{
    nodes_[root_of(drive)].directory = true;
    current_[drive] = root_of(drive);
}

void FakeDirectoryServices::add(const std::string& path, bool directory, bool hidden, FileIdentity identity)
{
    if (path.size() < 3 || path[1] != ':' || path[2] != '/' || current_.count(path[0] - 'A') == 0)
        throw std::invalid_argument("fake paths are written C:/...: " + path);
    // Every directory above the new entry.
    for (size_t slash = path.find('/', 3); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        nodes_[path.substr(0, slash)].directory = true;
    }
    Node& node = nodes_[path];
    node.directory = directory;
    node.hidden = hidden;
    node.identity = identity;
}

void FakeDirectoryServices::add_file(const std::string& path, bool hidden, FileIdentity identity)
{
    add(path, false, hidden, identity);
}

void FakeDirectoryServices::add_directory(const std::string& path, bool hidden)
{
    add(path, true, hidden, FileIdentity());
}

std::string FakeDirectoryServices::where() const { return current_.at(drive_); }

std::string FakeDirectoryServices::resolve(const std::string& path) const
{
    int drive = drive_;
    std::string rest = path;
    if (path.size() >= 2 && path[1] == ':') {
        drive = (path[0] | 0x20) - 'a';
        rest = path.substr(2);
    }
    if (current_.count(drive) == 0)
        return "";
    rest = with_slash_separators(rest);

    std::vector<std::string> parts;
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

bool FakeDirectoryServices::enterable(const std::string& full, int& error) const
{
    error = 0;
    const auto it = nodes_.find(full);
    if (it == nodes_.end() || !it->second.directory)
        return false;
    const auto forbidden = forbidden_.find(full);
    if (forbidden == forbidden_.end())
        return true;
    error = forbidden->second;
    return false;
}

void FakeDirectoryServices::change_drive(int drive)
{
    log.push_back("drive " + std::to_string(drive));
    if (current_.count(drive) != 0)
        drive_ = drive;
}

bool FakeDirectoryServices::change_directory(const std::string& path, int& error)
{
    error = 0;
    const std::string full = path.empty() ? "" : resolve(path);
    const bool ok = !full.empty() && enterable(full, error);
    log.push_back("chdir " + path + (ok ? "" : " failed"));
    if (ok)
        current_[full[0] - 'A'] = full;
    return ok;
}

FileIdentity FakeDirectoryServices::identify_directory(const std::string& path)
{
    const std::string full = path.empty() ? "" : resolve(path);
    int error = 0;
    FileIdentity identity;
    if (full.empty() || !enterable(full, error))
        return identity;
    identity.inode = std::hash<std::string>()(full);
    identity.valid = true;
    return identity;
}

bool FakeDirectoryServices::change_directory_to(const std::string& path, const FileIdentity& expected,
                                                bool& replaced, int& error)
{
    error = 0;
    const FileIdentity now = identify_directory(path);
    replaced = now.valid && !(now == expected);
    if (replaced) {
        log.push_back("chdir " + path + " replaced");
        return false;
    }
    return change_directory(path, error);
}

bool FakeDirectoryServices::enter_subdirectory(const std::string& name, int& error)
{
    error = 0;
    const std::string full = join(where(), name);
    const bool ok = name.find('/') == std::string::npos && enterable(full, error);
    log.push_back("enter " + name + (ok ? "" : " failed"));
    if (ok)
        current_[drive_] = full;
    return ok;
}

std::unique_ptr<SavedPlace> FakeDirectoryServices::save_place(int& error)
{
    if (save_error_ != 0) {
        log.push_back("save failed");
        error = save_error_;
        return nullptr;
    }
    log.push_back("save " + where());
    return std::unique_ptr<SavedPlace>(new FakePlace(drive_, where()));
}

bool FakeDirectoryServices::restore_place(const SavedPlace& place, int&)
{
    const FakePlace& kept = static_cast<const FakePlace&>(place);
    log.push_back("restore " + kept.directory);
    drive_ = kept.drive;
    current_[drive_] = kept.directory;
    return true;
}

Listing FakeDirectoryServices::list(const std::string& wildcard)
{
    std::string directory = where();
    std::string name_wildcard = with_slash_separators(wildcard);
    const size_t slash = name_wildcard.rfind('/');
    if (slash != std::string::npos) {
        directory = resolve(wildcard.substr(0, slash + 1));
        name_wildcard = name_wildcard.substr(slash + 1);
    }
    log.push_back("find " + wildcard + " in " + directory);

    Listing listing;
    const auto failure = listing_errors_.find(directory);
    if (failure != listing_errors_.end()) {
        listing.error = failure->second;
        return listing;
    }
    // The map is in path order, and so the entries below one directory in name order.
    const std::string prefix = join(directory, "");
    for (auto it = nodes_.lower_bound(prefix); it != nodes_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const std::string name = it->first.substr(prefix.size());
        if (name.empty() || name.find('/') != std::string::npos || !wildcard_matches(name_wildcard, name))
            continue;
        DirectoryEntry entry;
        entry.name = name;
        entry.kind = it->second.directory ? EntryKind::directory : EntryKind::file;
        entry.hidden = it->second.hidden;
        entry.identity = it->second.identity;
        listing.entries.push_back(entry);
    }
    return listing;
}

FileIdentity FakeDirectoryServices::identify_file(const std::string& path)
{
    const std::string full = path.empty() ? "" : resolve(path);
    const auto node = nodes_.find(full);
    if (node == nodes_.end() || node->second.directory)
        return FileIdentity();
    return node->second.identity;
}

bool FakeDirectoryServices::is_directory(const std::string& path)
{
    const std::string full = path.empty() ? "" : resolve(path);
    const auto node = nodes_.find(full);
    return node != nodes_.end() && node->second.directory;
}

}  // namespace platform
}  // namespace velm
