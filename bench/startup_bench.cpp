// Start-up of the program against the toolkit's floor, side by side in one
// run: each probe is started alternately, timed from just before it is
// spawned to its "painted" line, and its peak resident memory taken from
// the kernel when it exits. Prints medians and ratios.
//
// Usage: startup_bench QUORVEL_PROBE FLOOR_PROBE [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
  double millis;
  double peakMiB;
};

bool Start(const char* program, Run& out) {
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const auto t0 = std::chrono::steady_clock::now();
  const int err = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFd[1]);
  if (err != 0) {
    close(pipeFd[0]);
    return false;
  }
  std::string seen;
  char buf[64];
  ssize_t n = 0;
  while (seen.find("painted") == std::string::npos && (n = read(pipeFd[0], buf, sizeof buf)) > 0) {
    seen.append(buf, static_cast<std::size_t>(n));
  }
  const auto t1 = std::chrono::steady_clock::now();
  close(pipeFd[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (seen.find("painted") == std::string::npos || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return false;
  }
  out.millis = std::chrono::duration<double, std::milli>(t1 - t0).count();
  out.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s QUORVEL_PROBE FLOOR_PROBE [runs]\n", argv[0]);
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const int runs = argc > 3 ? std::atoi(argv[3]) : 21;
  std::vector<double> appMs, floorMs, appMiB, floorMiB;
  Run warm{};
  Start(argv[1], warm);  // page cache and font cache warm for both
  Start(argv[2], warm);
  for (int i = 0; i < runs; ++i) {
    Run a{}, f{};
    if (!Start(argv[1], a) || !Start(argv[2], f)) {
      std::fprintf(stderr, "a probe did not paint\n");
      return 1;
    }
    appMs.push_back(a.millis);
    floorMs.push_back(f.millis);
    appMiB.push_back(a.peakMiB);
    floorMiB.push_back(f.peakMiB);
  }
  const double am = Median(appMs), fm = Median(floorMs);
  const double amem = Median(appMiB), fmem = Median(floorMiB);
  std::printf("start-up to first paint, offscreen, median of %d runs\n", runs);
  std::printf("  %-28s %9s %11s\n", "", "time ms", "peak MiB");
  std::printf("  %-28s %9.1f %11.1f\n", "Form1", am, amem);
  std::printf("  %-28s %9.1f %11.1f\n", "bare window with one label", fm, fmem);
  std::printf("  %-28s %9.3f %+10.1f MiB\n", "Form1 / floor", am / fm, amem - fmem);
  std::printf("  goals: time ratio <= 1.15 (%s), memory <= floor + 3 MiB (%s)\n",
              am / fm <= 1.15 ? "met" : "NOT met", amem - fmem <= 3.0 ? "met" : "NOT met");
  return 0;
}
