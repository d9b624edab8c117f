#ifndef VELM_DRIVER_LOOP_LOOP_POLICY_H
#define VELM_DRIVER_LOOP_LOOP_POLICY_H

#include <cstddef>

#include "common/byte_buffer.h"

// The sizes and shares the line loops work by, each with why it is what it
// is. The longest line a filter may make (kLineCeiling) lives with the line
// buffer in common/byte_buffer.h, as the filters need it too.

namespace velm {

namespace policy {

/// The longest line filtered whole, its LF counted: far past any real line,
/// and a quarter of kLineCeiling, which leaves a chain that grows a piece
/// room below the ceiling.
constexpr size_t kLinePieceSize = 16u << 20;

/// The sequential reader's first block: a few hundred ordinary lines per
/// read, small enough to stay in the second-level cache.
constexpr size_t kReadBlock = 128u << 10;
/// The most the reader's block grows to: a whole piece and one block behind
/// it, which tells whether the piece ends its line.
constexpr size_t kLargestReadBlock = kLinePieceSize + kReadBlock;

/// A read that brings at least this many bytes found the input waiting: a
/// pipe's buffer holds 64 KiB, so half of it full means a busy writer.
constexpr size_t kBusyRead = 32u << 10;

/// An input takes more threads once it is known to hold this many bytes: a
/// regular file of this size from its start, any other input once reads in a
/// row found this many waiting. Below it threads cost more than they save.
constexpr size_t kHandOverBytes = 4u << 20;
/// A large regular file is filtered in one thread for this many bytes first,
/// to learn how much of it needs the filters before threads start.
constexpr size_t kFirstLook = 1u << 20;
/// The threads take over only where at least this percentage of the input
/// went through a filter: lines no filter needs go out at the speed of a
/// copy, which threads do not beat.
constexpr unsigned kLeastFilteredPercent = 15;
/// The threads take over only where the sequential loop's own clock says
/// they make the rest at least this many times as fast (see threads_pay):
/// the threads also copy each result once more, hand chunks between cores
/// and wait for one another, which the clock of one thread cannot see, and
/// a gain this large leaves room for all of that.
constexpr double kLeastThreadGain = 1.5;
/// What starting one thread costs the first input that takes the threads,
/// in nanoseconds: its stack, its tools, and the pages of its chunks and
/// results faulted in (fifteen threads took some 15 ms more of the system's
/// time than one on their first input). The threads take over a file only
/// where the time they save on its rest pays for that.
constexpr long long kThreadStartNs = 1000000;
/// While the sequential loop measures, one line in this many is timed from
/// its reading to its writing: reading the clock costs about as much as the
/// cheapest filters on a short line, so timing every line would cost a
/// tenth of the loop's speed, and one in sixteen still times thousands of
/// lines in a first look.
constexpr unsigned kTimedLineEvery = 16;

/// The bytes read for a chunk before it is cut after its last LF: enough
/// lines that handing a chunk to a thread costs little beside filtering it.
constexpr size_t kChunkSize = 512u << 10;
/// A thread whose chunk's result would grow past this gives the chunk up at
/// that line, and the writer filters the rest itself, straight to the
/// output, so a chunk that swells does not hold it all.
constexpr size_t kResultCap = 8u << 20;
/// Chunks read but not yet written, per thread: one being filtered, one
/// waiting, so a thread never idles while the writer catches up.
constexpr size_t kChunksPerThread = 2;
/// Result bytes a thread adds to the shared count at a time: few enough
/// atomic updates not to show, fine enough to notice growth in time.
constexpr size_t kResultCountStep = 64u << 10;
/// The memory the threads of one run may fill: the chunks in flight, the
/// results waiting, and each thread's line and work area, a share of it
/// each. A chunk whose line would pass its thread's share is filtered by the
/// writer's thread instead, in its turn, with the memory of one thread.
constexpr size_t kMemoryBudget = 256u << 20;
/// Memory blocks of this size or more go back to the system as they are
/// freed, whichever thread used them: a chunk's input and result stay below
/// it, a piece, a long line and a swollen result are far above.
constexpr size_t kReturnedBlock = 4u << 20;
/// The stack of each thread: what Linux gives a thread by default, as the
/// threads run the same filters as the program's own thread. Untouched pages
/// of it cost no memory, only address space.
constexpr size_t kThreadStack = 8u << 20;

/// The output buffer: the system gets blocks of this size, big enough that a
/// write call per block costs nothing beside the bytes, and the size of a
/// pipe's buffer.
constexpr size_t kOutputBlock = 64u << 10;
/// What a pipe that velm writes to is made to hold: sixteen blocks, so that
/// the writer waits for its reader once in sixteen blocks, not at every
/// block (a pipe of one block held the threads to a third of their speed);
/// the most a process may ask for without privileges on Linux by default.
constexpr size_t kOutputPipe = 16 * kOutputBlock;

}  // namespace policy

/// The longest line the line loop filters whole (see policy::kLinePieceSize):
/// a longer one is filtered in pieces of this many bytes, each as a line of
/// its own (a piece that would end between a CR and the LF after it takes
/// the LF too), and the input is reported once.
constexpr size_t kLinePieceSize = policy::kLinePieceSize;

}  // namespace velm

#endif
