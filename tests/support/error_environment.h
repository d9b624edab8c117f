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

    /// What another program does at a step of every rewrite, given the step
    /// and the file's name: what the test holds the rewrite there for.
    std::function<void(platform::RewriteStep, const std::string&)> at_step;

    bool remove_file(const std::string& name, int& error) override
    {
        removals.push_back(name);
        if (static_cast<int>(removals.size()) == failing_removal) {
            error = removal_error;
            return false;
        }
        return Environment::remove_file(name, error);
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
