// Running the built binary at a fixed local time, through libfaketime (Debian package
// faketime), so that every date it writes is known in advance.
#pragma once

#include <string>
#include <vector>

namespace tolm::test {

// The preload library of libfaketime, or empty when it is not installed.
std::string FakeTimeLibrary();

// Environment entries for RunTolm that freeze the clock at when ("YYYY-MM-DD hh:mm:ss", in
// UTC); empty when libfaketime is not installed. AddressSanitizer's own preload check is
// turned off beside the other options that the environment already gives it.
std::vector<std::string> FakeTimeEnv(const std::string& when);

}  // namespace tolm::test
