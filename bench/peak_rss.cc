// Runs a program with its standard input from a file and its output to
// /dev/null, and prints the peak resident memory of that run in kilobytes.
// A small static launcher of its own, because a child's peak includes the
// memory of whatever process it was started from.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: probit_peak_rss PROGRAM INPUT\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(argv[2], O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    execl(argv[1], argv[1], static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%ld\n", usage.ru_maxrss);
  return 0;
}
