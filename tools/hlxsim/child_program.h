// A program run as a process of its own (the sample application, or hlxsim
// itself on another machine), with its output caught and its time bounded.
#pragma once

#include <string>
#include <vector>

namespace hlxsim {

struct ChildRun {
    std::string failure;  // empty: it ran and ended with `status`
    int status = -1;
    std::string out, err;
};

// The path of `name` in hlxsim's own directory.
std::string BesideThisProgram(const char* name);
// Runs `path` with the arguments `args` and the environment `env` and waits
// for it, stopping it when it outlives its time limit or stalls after
// writing to its standard error.
ChildRun RunProgram(const std::string& path, std::vector<std::string> env, std::vector<std::string> args = {});

}  // namespace hlxsim
