// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
  double millis;   // wall time from spawn to the first paint
  double cpuMs;    // user + system time of the whole process
  double peakMiB;  // peak resident set
};

double Ms(const timeval& t) {
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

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
  out.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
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
  std::vector<double> appMs, floorMs, appCpu, floorCpu, appMiB, floorMiB, ratios;
  Run warm{};
  Start(argv[1], warm);  // page cache and font cache warm for both
  Start(argv[2], warm);
  for (int i = 0; i < runs; ++i) {
    Run a{}, f{};
    // Alternate which goes first, so that drift of the machine hits both.
    const bool ok =
        i % 2 ? (Start(argv[2], f) && Start(argv[1], a)) : (Start(argv[1], a) && Start(argv[2], f));
    if (!ok) {
      std::fprintf(stderr, "a probe did not paint\n");
      return 1;
    }
    appMs.push_back(a.millis);
    floorMs.push_back(f.millis);
    appCpu.push_back(a.cpuMs);
    floorCpu.push_back(f.cpuMs);
    appMiB.push_back(a.peakMiB);
    floorMiB.push_back(f.peakMiB);
    ratios.push_back(a.millis / f.millis);
  }
  const double ratio = Median(ratios);
  const double memory = Median(appMiB) - Median(floorMiB);
  std::printf("start-up to first paint, offscreen, median of %d paired runs\n", runs);
  std::printf("  %-30s %9s %9s %10s\n", "", "wall ms", "CPU ms", "peak MiB");
  std::printf("  %-30s %9.1f %9.1f %10.1f\n", "Form1", Median(appMs), Median(appCpu),
              Median(appMiB));
  std::printf("  %-30s %9.1f %9.1f %10.1f\n", "bare 629x458 window, one label", Median(floorMs),
              Median(floorCpu), Median(floorMiB));
  std::printf("  Form1 / floor: wall %.3f (median of pairs), CPU %.3f, memory %+.1f MiB\n", ratio,
              Median(appCpu) / Median(floorCpu), memory);
  std::printf("  goals: wall ratio <= 1.15 (%s), memory <= floor + 3 MiB (%s)\n",
              ratio <= 1.15 ? "met" : "NOT met", memory <= 3.0 ? "met" : "NOT met");
  return 0;
}
