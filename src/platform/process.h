// Process-level services: sleeping and scheduling priority.
#pragma once

namespace tolm::platform {

// Sleeps for the given number of milliseconds.
void SleepMillis(int milliseconds);

// Maps a priority class onto the nice value (see README); failures are ignored.
void SetPriority(int priorityClass);

}  // namespace tolm::platform
