#pragma once
// Runs a program as a process of its own, for tests of the whole program.
#include <string>
#include <vector>

namespace tsly::test {

// Runs `program` (argv[0] is its path) with `extra` added to this process's environment (an added
// name replaces the inherited one) and gives its exit status; -1 when it could not be started,
// did not exit normally, or had not ended after two minutes (a guard against a hang, then killed).
int RunProgramWithEnvironment(const std::string& program, const std::vector<std::string>& extra);

}  // namespace tsly::test
