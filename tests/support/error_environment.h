#ifndef VELM_TESTS_SUPPORT_ERROR_ENVIRONMENT_H
#define VELM_TESTS_SUPPORT_ERROR_ENVIRONMENT_H

#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace velm {
namespace test {

/// The system's environment, with the calls a test chooses made to fail as
/// the system would fail them; every other call goes to the system.
class ErrorEnvironment : public platform::Environment {
public:
    /// The removal that fails, counted from 1 over the environment's life
    /// (0: none), and the error it fails with.
    int failing_removal = 0;
    int removal_error = 0;
    /// The extended attribute that no file may be given, and the error.
    std::string refused_attribute;
    int attribute_error = 0;

    /// Every name asked to be removed, in order, failed or not.
    std::vector<std::string> removals;

    /// The renames that fail, counted from 1 over the environment's life,
    /// and the error they fail with; every rename asked for, as "FROM>TO".
    std::vector<int> failing_renames;
    int rename_error = 0;
    std::vector<std::string> renames;
    /// What another program does just before each rename, given its count
    /// from 1, when set.
    std::function<void(int)> before_rename;

    /// The error every hard link fails with (0: none fails).
    int link_error = 0;

    /// What the system's replace does instead, when set: the test leaves
    /// the names as the system would on a failure and returns false with
    /// its error, or calls the system's own.
    std::function<bool(const std::string& target, const std::string& replacement, const std::string& backup,
                       int& error)>
        replace;

    /// What another program does at a step of every rewrite, given the step
    /// and the file's name: what the test holds the rewrite there for.
    std::function<void(platform::RewriteStep, const std::string&)> at_step;

    bool remove_file(platform::FileHandle at, const std::string& name, int& error) override
    {
        removals.push_back(name);
        if (static_cast<int>(removals.size()) == failing_removal) {
            error = removal_error;
            return false;
        }
        return Environment::remove_file(at, name, error);
    }

    bool rename_file(platform::FileHandle at, const std::string& from, const std::string& to, bool replace_existing,
                     int& error) override
    {
        renames.push_back(from + ">" + to);
        if (before_rename)
            before_rename(static_cast<int>(renames.size()));
        for (int failing : failing_renames) {
            if (failing == static_cast<int>(renames.size())) {
                error = rename_error;
                return false;
            }
        }
        return Environment::rename_file(at, from, to, replace_existing, error);
    }

    bool link_file(platform::FileHandle at, const std::string& from, const std::string& to, int& error) override
    {
        if (link_error != 0) {
            error = link_error;
            return false;
        }
        return Environment::link_file(at, from, to, error);
    }

    bool replace_file(const std::string& target, const std::string& replacement, const std::string& backup,
                      int& error) override
    {
        if (replace)
            return replace(target, replacement, backup, error);
        return Environment::replace_file(target, replacement, backup, error);
    }

    void rewrite_step(platform::RewriteStep step, const std::string& name) override
    {
        if (at_step)
            at_step(step, name);
    }

    bool set_attribute(platform::FileHandle file, const std::string& name, const std::string& value,
                       int& error) override
    {
        if (name == refused_attribute) {
            error = attribute_error;
            return false;
        }
        return Environment::set_attribute(file, name, value, error);
    }
};

}  // namespace test
}  // namespace velm

#endif
