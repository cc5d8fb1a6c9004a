/*
 * Pins the process to the requested cores and runs Google Benchmark with the core count and load
 * added to the runs it reports. The pinning runs once during static initialisation and again at
 * the start of runBenchmarks, which then prepares the reporters, adds the context and starts the
 * run. Both the display and the file output go through a wrapper that copies the runs, adds the
 * two counters and leaves the printing to a library reporter. The order in runBenchmarks matters:
 * the file format is read from the raw arguments, while the display reporter depends on the parsed
 * ones.
 */
#include "bench/support/BenchMachine.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ombrelo::bench {

namespace {

// "6,7", "2-3", "0-1,6": false when the text is not such a list.
bool parseCoreList(const char* text, cpu_set_t& set) {
    // For "2-3,6" the first pass reads 2, sees the dash, reads 3 and sets both cores; the comma is
    // stepped over and the next pass sets 6. Empty text sets nothing and fails at the final count.
    CPU_ZERO(&set);
    const char* at = text;
    while (*at) {
        char* end = nullptr;
        const long first = std::strtol(at, &end, 10);
        // strtol leaves `end` at `at` when it finds no digits. The upper bound keeps CPU_SET
        // inside the fixed-size mask.
        if (end == at || first < 0 || first >= CPU_SETSIZE) return false;
        long last = first;
        at = end;
        if (*at == '-') {
            last = std::strtol(at + 1, &end, 10);
            if (end == at + 1 || last < first || last >= CPU_SETSIZE) return false;
            at = end;
        }
        for (long core = first; core <= last; ++core) CPU_SET(int(core), &set);
        if (*at == ',') ++at;
        else if (*at) return false;
    }
    return CPU_COUNT(&set) > 0;
}

// Every thread of this process on the cores of OMBRELO_BENCH_CPUS. Threads and processes started
// later inherit the mask of the thread that starts them.
void pinToRequestedCores() {
    const char* requested = std::getenv("OMBRELO_BENCH_CPUS");
    if (!requested || !*requested) return;
    cpu_set_t set;
    if (!parseCoreList(requested, set)) {
        std::fprintf(stderr, "OMBRELO_BENCH_CPUS=%s is not a list of cores (e.g. 6,7 or 2-3)\n", requested);
        std::exit(2);
    }
    // Linux keeps affinity per thread, so each thread listed under /proc/self/task is set
    // separately. Results are ignored here because a thread can end between the listing and the
    // call.
    DIR* tasks = opendir("/proc/self/task");
    if (tasks) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            sched_setaffinity(pid_t(std::atoi(entry->d_name)), sizeof set, &set);
        }
        closedir(tasks);
    }
    // Zero means the calling thread. This call decides whether the request can be met, and it
    // fails when none of the listed cores is available to the process.
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::fprintf(stderr, "OMBRELO_BENCH_CPUS=%s: cannot run on those cores (%s)\n", requested, std::strerror(errno));
        std::exit(2);
    }
}

// Before main, so that no thread a benchmark's own set-up starts runs elsewhere.
const bool pinnedAtLoad = [] {
    pinToRequestedCores();
    return true;
}();

// Hands every run on to `inner` with the machine's figures beside the run's own.
class MachineReporter final : public benchmark::BenchmarkReporter {
public:
    explicit MachineReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner) : m_inner(std::move(inner)) {}
    bool ReportContext(const Context& context) override {
        // The library sets its streams on this wrapper, but the inner reporter does the writing,
        // so it must receive them before it prints the context.
        m_inner->SetOutputStream(&GetOutputStream());
        m_inner->SetErrorStream(&GetErrorStream());
        return m_inner->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        // The runs arrive const, so the counters go on a copy. The load is read at the time of
        // reporting, once for the whole batch.
        std::vector<Run> withMachine = runs;
        const double cores = allowedCoreCount(), load = loadAverage();
        for (Run& run : withMachine) {
            // A plain number becomes a counter without flags, so it is printed as it is and not
            // divided by time or iterations.
            run.counters["cores"] = cores;
            run.counters["load_1m"] = load;
        }
        m_inner->ReportRuns(withMachine);
    }
    void Finalize() override { m_inner->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
};

// The reporter --benchmark_out_format asks for (read before Initialize takes the flags away).
std::unique_ptr<benchmark::BenchmarkReporter> fileReporterFor(int argc, char** argv) {
    bool toFile = false;
    std::string_view format = "json";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // An empty file name counts as no file, and a later flag replaces an earlier one.
        if (argument.rfind("--benchmark_out=", 0) == 0) toFile = argument.size() > std::strlen("--benchmark_out=");
        if (argument.rfind("--benchmark_out_format=", 0) == 0) format = argument.substr(std::strlen("--benchmark_out_format="));
    }
    if (!toFile) return nullptr;
    if (format == "csv") return nullptr; // the library's own, without the machine's columns
    // OO_None leaves out colour codes, which would otherwise end up in the file as escape
    // sequences.
    if (format == "console") return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
    return std::make_unique<benchmark::JSONReporter>();
}

} // namespace

std::string allowedCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "?";
    std::string list;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (!CPU_ISSET(core, &set)) continue;
        int last = core;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
        if (!list.empty()) list += ',';
        list += std::to_string(core);
        if (last > core) {
            // A run of two is written with a comma and a longer one with a dash: cores 6 and 7
            // give "6,7", cores 1 to 3 give "1-3". Both forms can be read back by parseCoreList.
            list.push_back(last == core + 1 ? ',' : '-');
            list.append(std::to_string(last));
        }
        // Continues after the run just written; the loop's own increment moves on to last + 1.
        core = last;
    }
    return list;
}

int allowedCoreCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return get_nprocs();
    return CPU_COUNT(&set);
}

double loadAverage() {
    double load[1] = {0};
    // getloadavg returns how many samples it filled in, so anything but 1 is reported as -1, which
    // no real load can be.
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string temporaryFolderFileSystem() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    const std::string folder = fromEnvironment && *fromEnvironment ? fromEnvironment : "/tmp";
    struct statfs fs{};
    struct stat st{};
    if (statfs(folder.c_str(), &fs) != 0 || stat(folder.c_str(), &st) != 0) return folder + ": " + std::strerror(errno);
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x01021994: return folder + ": tmpfs";
    case 0x58465342: return folder + ": xfs";
    case 0x9123683E: return folder + ": btrfs";
    case 0x794C7630: return folder + ": overlay";
    case 0xEF53: break;
    default: {
        char type[32];
        std::snprintf(type, sizeof type, ": file system 0x%lx", static_cast<unsigned long>(fs.f_type));
        return folder + type;
    }
    }
    // ext4's journal shows as /proc/fs/jbd2/<device>-<journal inode>.
    const std::string link = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ':' + std::to_string(minor(st.st_dev));
    char target[PATH_MAX];
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return folder + ": ext4";
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    // The dash ends the device name: "sda1-" matches the journal entry "sda1-8" but not "sda10-8".
    const std::string prefix = std::string(slash ? slash + 1 : target) + '-';
    bool journal = false;
    if (DIR* journals = opendir("/proc/fs/jbd2")) {
        while (const dirent* entry = readdir(journals)) journal = journal || std::string_view(entry->d_name).rfind(prefix, 0) == 0;
        closedir(journals);
    }
    return folder + (journal ? ": ext4 with a journal" : ": ext4 without a journal");
}

int runBenchmarks(int argc, char** argv, void (*beforeRun)()) {
    (void)pinnedAtLoad;
    pinToRequestedCores(); // threads started since the library loaded
    std::unique_ptr<benchmark::BenchmarkReporter> file = fileReporterFor(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Leaves before `beforeRun`, so a mistyped flag starts no stage.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string cores = allowedCores();
    cores.append(" (").append(std::to_string(allowedCoreCount())).append(" of ").append(std::to_string(get_nprocs())).append(")");
    benchmark::AddCustomContext("cores_allowed", cores);
    benchmark::AddCustomContext("temporary_folder", temporaryFolderFileSystem());
    if (beforeRun) beforeRun();
    // Made after Initialize, because the library picks the display reporter from the parsed flags.
    MachineReporter display(std::unique_ptr<benchmark::BenchmarkReporter>(benchmark::CreateDefaultDisplayReporter()));
    // The library refuses a file reporter when no output file is named, so one is passed only if
    // fileReporterFor found a name.
    if (file) {
        MachineReporter toFile(std::move(file));
        benchmark::RunSpecifiedBenchmarks(&display, &toFile);
    } else {
        benchmark::RunSpecifiedBenchmarks(&display);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace ombrelo::bench
