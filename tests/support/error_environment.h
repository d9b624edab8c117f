#ifndef VELM_TESTS_SUPPORT_ERROR_ENVIRONMENT_H
#define VELM_TESTS_SUPPORT_ERROR_ENVIRONMENT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace velm {
namespace test {

/// The system's environment, with the calls a test chooses made to fail as
/// the system would fail them; every other call goes to the system. What
/// the threaded loop's threads reach is kept in atomics.
class ErrorEnvironment : public platform::Environment {
public:
    /// The threaded loop's sizes.
    platform::LoopSizes sizes;

    /// What the threaded loop reads with instead of the system, when set.
    long (*read)(platform::FileHandle file, void* buffer, size_t n, int& error) = nullptr;

    /// How many threads a pool may start.
    std::atomic<unsigned> thread_limit{~0u};
    /// The memory request that fails, counted from 1 from when it is set
    /// (0: none); it counts down as requests are made.
    std::atomic<uint64_t> failing_memory_request{0};
    /// Making a thread's tables throws std::bad_alloc while set.
    std::atomic<bool> tools_fail{false};
    /// The chunk (from 1; 0: none) and the line in it before which a thread
    /// throws std::bad_alloc, once; with fault_in_turn, the line of the first
    /// chunk from there on that the writer finishes in its turn.
    std::atomic<uint64_t> fault_chunk{0};
    std::atomic<size_t> fault_line{0};
    std::atomic<bool> fault_in_turn{false};

    /// What the threaded loop told.
    std::atomic<uint64_t> chunks_written{0};
    std::atomic<uint64_t> chunks_filtered_by_writer{0};
    std::atomic<uint64_t> chunk_results_given_up{0};
    std::atomic<uint64_t> inputs_taken_over{0};
    std::atomic<size_t> threads_of_last_input{0};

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

    long read_input(platform::FileHandle file, void* buffer, size_t n, int& error) override
    {
        return read != nullptr ? read(file, buffer, n, error) : Environment::read_input(file, buffer, n, error);
    }

    bool may_start_thread(unsigned started) override { return started < thread_limit.load(); }

    bool may_take_memory(size_t) override
    {
        uint64_t left = failing_memory_request.load();
        while (left != 0 && !failing_memory_request.compare_exchange_weak(left, left - 1)) {
        }
        return left != 1;
    }

    void making_thread_tools() override
    {
        if (tools_fail.load())
            throw std::bad_alloc();
    }

    void before_chunk_line(uint64_t chunk, size_t line, bool in_writers_turn) override
    {
        uint64_t at = fault_chunk.load(std::memory_order_relaxed);
        if (at != 0 && (fault_in_turn.load() ? in_writers_turn && chunk >= at : chunk == at) &&
            line == fault_line.load() && fault_chunk.compare_exchange_strong(at, 0))
            throw std::bad_alloc();
    }

    void loop_event(platform::LoopEvent event) override
    {
        switch (event) {
        case platform::LoopEvent::chunk_written:
            chunks_written.fetch_add(1, std::memory_order_relaxed);
            break;
        case platform::LoopEvent::chunk_filtered_by_writer:
            chunks_filtered_by_writer.fetch_add(1, std::memory_order_relaxed);
            break;
        case platform::LoopEvent::chunk_result_given_up:
            chunk_results_given_up.fetch_add(1, std::memory_order_relaxed);
            break;
        case platform::LoopEvent::input_taken_over:
            inputs_taken_over.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }

    void threads_of_input(size_t threads) override { threads_of_last_input.store(threads); }

    platform::LoopSizes loop_sizes() const override { return sizes; }
};

}  // namespace test
}  // namespace velm

#endif
