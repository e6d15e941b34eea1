// System statistics read straight from the kernel (/proc, /sys, statvfs,
// getifaddrs), each figure defined as the common system-statistics tools
// (psutil and its kind) define it on Linux.
//
// The parsers are pure functions of the files' text, so tests feed them
// fixtures; the readers around them take the live files. Readers raise
// ToolErrors in the errno form (sys_error.h) when a file cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qelo {

/// The machine-wide CPU times of /proc/stat's "cpu" line, in clock ticks.
struct CpuTimes {
  uint64_t total = 0;  ///< all fields but guest and guest_nice (already in user/nice)
  uint64_t idle = 0;   ///< idle + iowait
};

/// The "cpu" line of /proc/stat's text; std::runtime_error when missing.
CpuTimes parse_cpu_times(std::string_view proc_stat);
CpuTimes read_cpu_times();

/// Share of CPU time in use between two samples, in percent (0 to 100);
/// 0.0 when no time passed.
double cpu_percent(const CpuTimes& before, const CpuTimes& after);

/// The current processor frequency in MHz, averaged over the processors:
/// from cpufreq's scaling_cur_freq (kHz) where the kernel has cpufreq
/// policies, else from the "cpu MHz" lines of /proc/cpuinfo; nothing when
/// neither tells. A file that may not be read raises PermissionDenied.
std::optional<double> cpu_frequency_mhz();

/// The average of the "cpu MHz" lines of a /proc/cpuinfo text.
std::optional<double> cpuinfo_mhz(std::string_view cpuinfo);

/// Physical cores: distinct cores by the kernel's topology (core_cpus_list,
/// else thread_siblings_list), else distinct (physical id, core id) pairs
/// of /proc/cpuinfo; nothing when neither tells.
std::optional<int> physical_core_count();
/// The cores of a /proc/cpuinfo text by its (physical id, core id) pairs.
std::optional<int> cpuinfo_core_count(std::string_view cpuinfo);
/// Logical processors online; nothing when the system does not tell.
std::optional<int> logical_core_count();

/// Memory in bytes, as /proc/meminfo tells it.
struct MemoryFigures {
  uint64_t total = 0;      ///< MemTotal
  uint64_t available = 0;  ///< MemAvailable (estimated on kernels without it)
  uint64_t used = 0;       ///< total - free - buffers - cached (Cached + SReclaimable),
                           ///< or total - free when that is negative
  double percent = 0;      ///< (total - available) / total * 100
};
MemoryFigures parse_meminfo(std::string_view meminfo);
MemoryFigures read_memory();

/// A mounted partition of a physical device: a mount whose device is named
/// and whose file system type is not a "nodev" one of /proc/filesystems.
struct Partition {
  std::string device;
  std::string mountpoint;
  std::string fstype;
};
/// The partitions in mount-table order.
std::vector<Partition> physical_partitions();

/// A file system's usage, by statvfs.
struct DiskUsage {
  uint64_t total = 0;  ///< f_blocks * f_frsize
  uint64_t used = 0;   ///< total - f_bfree * f_frsize
  uint64_t free = 0;   ///< f_bavail * f_frsize: what an ordinary user may still use
  double percent = 0;  ///< used / (used + free) * 100, 0 when that is 0
};
DiskUsage disk_usage(const std::string& mountpoint);

/// A network interface with its link state and first IPv4 address.
struct NetInterface {
  std::string name;
  bool up = false;   ///< administratively up and running (IFF_UP and IFF_RUNNING)
  std::string ipv4;  ///< dotted decimal, "" when it has none
};
/// The interfaces in the order the system lists them.
std::vector<NetInterface> net_interfaces();

}  // namespace qelo
