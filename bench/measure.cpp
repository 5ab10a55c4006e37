// Runs a command several times and reports its median wall time and its peak
// resident set size.
//
//   measure [-n RUNS] [-w WARMUPS] [-C DIR] [-o FILE] [-l LABEL] -- COMMAND [ARG...]
//
//   -n RUNS     timed runs (default 5)
//   -w WARMUPS  untimed runs first, to warm the page cache (default 1)
//   -C DIR      run the command in DIR
//   -o FILE     send the command's standard output to FILE (default /dev/null)
//   -l LABEL    the first field of the report line (default the command name)
//
// The report is one line on standard output:
//   LABEL median_s=S min_s=S max_s=S user_s=S sys_s=S maxrss_kb=K runs=N
// where user_s and sys_s are medians of the runs' CPU times, and maxrss_kb is
// the largest peak resident set size of any timed run (from wait4).  A run
// that fails (non-zero status or a signal) ends measure with status 1.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct sample {
  double wall;
  double user;
  double sys;
  long maxrss_kb;
};

double Seconds(const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6; }

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

sample RunOnce(char **argv, const char *dir, const char *out) {
  double start = Now();
  pid_t pid = fork();
  if (pid < 0) {
    perror("measure: fork");
    exit(1);
  }
  if (pid == 0) {
    if (dir && chdir(dir) != 0) {
      fprintf(stderr, "measure: cannot enter %s: %s\n", dir, strerror(errno));
      _exit(127);
    }
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
      fprintf(stderr, "measure: cannot open %s: %s\n", out, strerror(errno));
      _exit(127);
    }
    close(fd);
    execvp(argv[0], argv);
    fprintf(stderr, "measure: cannot run %s: %s\n", argv[0], strerror(errno));
    _exit(127);
  }
  int status;
  rusage ru;
  while (wait4(pid, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      perror("measure: wait4");
      exit(1);
    }
  }
  double wall = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFEXITED(status))
      fprintf(stderr, "measure: %s exited with status %d\n", argv[0], WEXITSTATUS(status));
    else
      fprintf(stderr, "measure: %s was ended by signal %d\n", argv[0], WTERMSIG(status));
    exit(1);
  }
  return {wall, Seconds(ru.ru_utime), Seconds(ru.ru_stime), ru.ru_maxrss};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void Usage() {
  fputs("usage: measure [-n RUNS] [-w WARMUPS] [-C DIR] [-o FILE] [-l LABEL] -- COMMAND [ARG...]\n", stderr);
  exit(2);
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5;
  int warmups = 1;
  const char *dir = nullptr;
  const char *out = "/dev/null";
  std::string label;
  int opt;
  while ((opt = getopt(argc, argv, "+n:w:C:o:l:")) != -1) {
    switch (opt) {
      case 'n': runs = atoi(optarg); break;
      case 'w': warmups = atoi(optarg); break;
      case 'C': dir = optarg; break;
      case 'o': out = optarg; break;
      case 'l': label = optarg; break;
      default: Usage();
    }
  }
  if (optind >= argc || runs < 1 || warmups < 0) Usage();
  char **command = argv + optind;
  if (label.empty()) label = command[0];

  for (int i = 0; i < warmups; ++i) RunOnce(command, dir, out);
  std::vector<double> wall, user, sys;
  long maxrss = 0;
  for (int i = 0; i < runs; ++i) {
    sample s = RunOnce(command, dir, out);
    wall.push_back(s.wall);
    user.push_back(s.user);
    sys.push_back(s.sys);
    maxrss = std::max(maxrss, s.maxrss_kb);
  }
  printf("%s median_s=%.6f min_s=%.6f max_s=%.6f user_s=%.6f sys_s=%.6f maxrss_kb=%ld runs=%d\n", label.c_str(),
         Median(wall), *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()),
         Median(user), Median(sys), maxrss, runs);
  return 0;
}
