/*
 * Runs a child program to completion for tests, feeding it a string on stdin and collecting its
 * stdout, stderr and exit status. The child's environment is the test's own, with named variables
 * replaced or removed.
 */
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace kavri::testing {

// exit_code stays -1 when the program could not be started.
struct ProcessResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program with the given stdin text and extra environment (NAME=VALUE), waiting for it.
// Output goes through files, so large outputs cannot block the child.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                                 const std::vector<std::string>& env = {}) {
  TempDir io;
  auto write_file = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  };
  auto read_file = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  write_file(io.path() / "in", input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's descriptors 0, 1 and 2 are opened on files in a temporary directory, so no pipes
  // are needed and the output is read after waitpid.
  posix_spawn_file_actions_addopen(&actions, 0, (io.path() / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (io.path() / "out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (io.path() / "err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& extra : env) {
    // An entry "NAME=VALUE" first removes every inherited "NAME=" entry; "NAME=", whose only '='
    // is the last character, then adds nothing, which unsets the variable.
    std::string name = extra.substr(0, extra.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name); });
    if (extra.back() != '=' || extra.find('=') != extra.size() - 1) environment.push_back(extra);
  }
  std::vector<char*> c_env;
  for (std::string& e : environment) c_env.push_back(e.data());
  c_env.push_back(nullptr);
  // Copies, because posix_spawn takes non-const char* arrays that end in nullptr.
  std::vector<std::string> args = argv;
  std::vector<char*> c_args;
  for (std::string& a : args) c_args.push_back(a.data());
  c_args.push_back(nullptr);

  ProcessResult result;
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  if (posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data()) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return result;
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 128 plus the signal number, as shells do; SIGKILL gives
  // 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_file(io.path() / "out");
  result.err = read_file(io.path() / "err");
  return result;
}

}  // namespace kavri::testing
