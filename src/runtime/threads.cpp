/*
 * Wraps thread start-up, the Qt event loop, process exit, a boot-time millisecond clock and
 * child-process spawning. RunProgram converts the code page 936 arguments (the program path
 * through ToOsPath, the others to UTF-8) and spawns with the current environment and no shell. It
 * then either waits for the child itself or hands that wait to a reaper started through
 * StartThread.
 */
#include "runtime/threads.h"

#include <QCoreApplication>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

#include "runtime/files.h"
#include "platform/codepage.h"
#include "platform/ui_wait.h"

extern char** environ;

namespace tsly {

bool StartThread(std::function<void()> routine) {
  if (!routine) return false;
  try {
    std::thread([routine = std::move(routine)] {
      // An exception leaving a thread would end the whole program.
      try {
        routine();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "worker thread ended by an exception: %s\n", e.what());
      } catch (...) {
        std::fprintf(stderr, "worker thread ended by an exception\n");
      }
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

void ProcessEvents() {
  if (!OnUiThread()) return;
  QCoreApplication::processEvents();
}

int RunMessageLoop() {
  if (QCoreApplication::instance() == nullptr) return -1;
  return QCoreApplication::exec();
}

void EndProgram(int code) {
  std::fflush(nullptr);
  // _exit skips atexit handlers and static destructors, so every stdio stream is flushed by hand
  // first.
  _exit(code);
}

unsigned long long GetUptimeMs() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting through suspend; e.g. 5 s and 250000000 ns give 5250 ms.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<unsigned long long>(now.tv_sec) * 1000ull +
         static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
}

bool RunProgram(const std::vector<Text>& argv, bool wait, int* exitCode) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<std::string> osArgs;
  osArgs.reserve(argv.size());
  osArgs.push_back(ToOsPath(argv[0]));
  for (size_t i = 1; i < argv.size(); ++i) osArgs.push_back(Cp936ToUtf8(argv[i]));
  std::vector<char*> pointers;
  // posix_spawn needs a null-ended char* array; these pointers stay valid because osArgs no longer
  // grows.
  for (auto& arg : osArgs) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return false;
  if (!wait) {
    // Nobody waits for it; a reaper thread keeps it from lingering as a zombie.
    StartThread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    });
    return true;
  }
  int status = 0;
  // Only an interrupted wait is retried; any other failure leaves the exit code unset.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  // A child ended by a signal reports -1.
  if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

}  // namespace tsly
