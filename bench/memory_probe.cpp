// Memory of a group of processes, for the benchmark.
//
//   memory_probe PID...
//
// Prints one line per process: "<pid> <PSS kB> <own PSS kB>". PSS is the kernel's proportional
// set size: each resident page divided by the number of processes on the machine that map it, so
// it shrinks when other programs happen to run the same libraries. The own PSS divides each page
// only by the number of the given processes that map it: the program's size as if it ran alone,
// comparable from one run to the next on a shared machine. Reading page frames needs root; without
// it the own PSS is printed as -1.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::uint64_t kPresent = 1ULL << 63;
constexpr std::uint64_t kFrameMask = (1ULL << 55) - 1;

struct Region {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The mappings with resident pages: the rest (reserved address space) need not be walked.
std::vector<Region> resident_regions(long pid) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Region> regions;
  Region current;
  for (std::string line; std::getline(smaps, line);) {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &start, &end) == 2) {
      current = {start, end};
      continue;
    }
    long rss_kb = 0;
    if (std::sscanf(line.c_str(), "Rss: %ld kB", &rss_kb) == 1 && rss_kb > 0) {
      regions.push_back(current);
    }
  }
  return regions;
}

long pss_kb(long pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    long value = 0;
    if (std::sscanf(line.c_str(), "Pss: %ld kB", &value) == 1) {
      return value;
    }
  }
  return -1;
}

// The page frames that the process has resident, one entry per mapped page.
bool resident_frames(long pid, std::vector<std::uint64_t>& frames) {
  const std::string path = "/proc/" + std::to_string(pid) + "/pagemap";
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    return false;
  }
  const long page = sysconf(_SC_PAGESIZE);
  bool any_frame = false;
  std::vector<std::uint64_t> entries;
  for (const Region& region : resident_regions(pid)) {
    const std::uint64_t pages = (region.end - region.start) / page;
    entries.resize(pages);
    const off_t offset = static_cast<off_t>(region.start / page * sizeof(std::uint64_t));
    const ssize_t got = pread(fd, entries.data(), pages * sizeof(std::uint64_t), offset);
    for (ssize_t i = 0; i < got / static_cast<ssize_t>(sizeof(std::uint64_t)); ++i) {
      if ((entries[i] & kPresent) != 0) {
        const std::uint64_t frame = entries[i] & kFrameMask;
        any_frame = any_frame || frame != 0;
        frames.push_back(frame);
      }
    }
  }
  close(fd);
  return any_frame;  // without privileges every frame reads as 0
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: memory_probe PID...\n");
    return 2;
  }
  std::vector<long> pids;
  for (int i = 1; i < argc; ++i) {
    pids.push_back(std::stol(argv[i]));
  }
  std::vector<std::vector<std::uint64_t>> frames(pids.size());
  std::unordered_map<std::uint64_t, int> users;
  bool readable = true;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    readable = resident_frames(pids[i], frames[i]) && readable;
    for (std::uint64_t frame : frames[i]) {
      ++users[frame];
    }
  }
  const double page_kb = static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    double own = 0;
    for (std::uint64_t frame : frames[i]) {
      own += page_kb / users[frame];
    }
    std::printf("%ld %ld %.0f\n", pids[i], pss_kb(pids[i]), readable ? own : -1.0);
  }
  return 0;
}
