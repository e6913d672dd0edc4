#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Stand-ins for the system's child-process and anonymous-pipe calls.

/** An anonymous pipe. Both ends close on exec: a child receives only the ends it is handed,
 *  as its standard streams, so no other child keeps a pipe open by accident. */
struct QFPlatformPipeEnds {
    int read = -1;
    int write = -1;
};

/** False, with the system's error, when the system has no pipe to give. */
bool QFPlatformPipeCreate(QFPlatformPipeEnds* ends, int* error);
/** Closes a descriptor (ignoring -1) and sets it to -1. */
void QFPlatformDescriptorClose(int* descriptor);

/** One blocking read: the count read, 0 at end of file, -1 with the system's error. Reads that a
 *  signal interrupts are repeated. */
int32_t QFPlatformPipeRead(int descriptor, void* buffer, int32_t size, int* error);

/** A read another thread can cut short, for a reader thread that must end when its owner goes. */
class QFPlatformWakeableReader {
public:
    enum : int32_t { kWoken = -2 };

    QFPlatformWakeableReader();
    ~QFPlatformWakeableReader();
    QFPlatformWakeableReader(const QFPlatformWakeableReader&) = delete;
    QFPlatformWakeableReader& operator=(const QFPlatformWakeableReader&) = delete;

    /** False when the system had no descriptor for the wake-up. */
    bool isReady() const { return _wake >= 0; }
    /** As QFPlatformPipeRead, or kWoken once wake was called (at once, if it was called before). */
    int32_t read(int descriptor, void* buffer, int32_t size, int* error);
    /** Safe from any thread, any number of times. */
    void wake();

private:
    int _wake = -1;
};

/** The standard streams of a child: a descriptor of this process each, or -1 for this
 *  process's own stream. */
struct QFPlatformChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

/**
 * Starts the program at the path with the arguments exactly as given, each one word of the
 * child's argument vector (no shell, no quoting, no search along PATH); the path is also the
 * child's first argument. Answers the child's process id, or -1 with the system's error.
 */
pid_t QFPlatformProcessSpawn(const std::string& path, const std::vector<std::string>& arguments,
                             QFPlatformChildStreams streams, int* error);

enum class QFPlatformProcessState { running, ended, failed };

/** Asks without waiting. An ended child is reaped and its status given: its exit code, or
 *  minus the number of the signal that ended it. After `ended` the id is no longer the child's. */
QFPlatformProcessState QFPlatformProcessPoll(pid_t pid, int32_t* status, int* error);

/** Ends the child at once and reaps it; false with the system's error. */
bool QFPlatformProcessKill(pid_t pid, int* error);

/**
 * Hands a child that still runs, and that nothing will wait for any more, to the process's
 * reaper, so that it does not stay behind as a zombie once it ends. The id is the reaper's from
 * then on. The reaper waits for each of its children by its own id and never for any child, so
 * a host's children stay the host's; nor does it install a handler of child signals.
 */
void QFPlatformProcessAdopt(pid_t pid);

/** Reaps the adopted children that have ended, without waiting for any; answers how many still
 *  run. Safe from any thread. */
int32_t QFPlatformProcessReapAdopted();
