#pragma once

// The machine a benchmark runs on. OMBRELO_BENCH_CPUS (a list as taskset takes it, "6,7" or "2-3")
// pins the benchmark to those cores before it starts anything, so the program it measures, its
// baseline and every process either starts (they inherit the mask), and a busy case's stress-ng,
// share those cores: the two-core machine these programs must run on. Running under
// `taskset -c 6,7` does the same. Every figure is printed with the cores it was allowed
// (`cores`) and the one-minute load average when it was taken (`load_1m`); the context above
// the figures lists the cores and the temporary folder's file system.

#include <string>

namespace ombrelo::bench {

// The cores this process may run on, as a list ("6,7"), and how many.
std::string allowedCores();
int allowedCoreCount();
// The machine's one-minute load average.
double loadAverage();
// The temporary folder (TMPDIR, else /tmp) and its file system, as "/tmp: ext4 without a journal":
// where the file benchmarks keep their libraries. On ext4 without a journal every new inode is found
// past the inodes freed in the last minutes, so a change that makes folders pays for the machine's
// recent deletions; TMPDIR on a journaled ext4 measures the file system a desktop has.
std::string temporaryFolderFileSystem();

// Initialises Google Benchmark, runs `beforeRun` (a stage to start once the arguments are
// known), runs the benchmarks with the machine beside every figure, and shuts down.
int runBenchmarks(int argc, char** argv, void (*beforeRun)() = nullptr);

} // namespace ombrelo::bench

#define OMBRELO_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return ::ombrelo::bench::runBenchmarks(argc, argv); }
