// Process-level services: sleeping, scheduling priority and signal dispositions.
#pragma once

namespace tolm::platform {

// Sleeps for the given number of milliseconds.
void SleepMillis(int milliseconds);

// Maps a priority class onto the nice value (see doc/internals.md); failures are ignored.
void SetPriority(int priorityClass);

// Ignores SIGXFSZ, so that a write beyond the file-size limit fails with EFBIG (and is handled
// like a full disk) instead of killing the process.
void IgnoreFileSizeSignal();

// This process's id.
int ProcessId();

// True while a process with this id runs (also one this process may not signal).
bool ProcessAlive(int pid);

}  // namespace tolm::platform
