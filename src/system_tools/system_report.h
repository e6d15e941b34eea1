// The system report of get_system_memory: the pieces of the report built
// from the statistics (pure, so tests feed them made-up machines), and the
// number texts they use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_fwd.h"
#include "platform/system_stats.h"

namespace qelo {

/// `value` rounded to `digits` decimals (nearest, an exact half to the even
/// neighbour, on the exact binary value) in the shortest real form with at
/// least one decimal: (2399.6, 0) "2400.0", (12.5, 2) "12.5".
std::string rounded_real_text(double value, int digits);

/// `bytes` in GB (2^30 bytes) rounded to one decimal: "15.6", "16.0".
std::string gigabytes_text(uint64_t bytes);

/// The model of a /proc/cpuinfo text: the first line that begins with
/// "model name", the text after its first ":" up to the next ":", trimmed;
/// nothing without such a line.
std::optional<std::string> cpuinfo_model(std::string_view cpuinfo);

struct CpuFacts {
  std::optional<std::string> model;
  std::optional<int> physical_cores, logical_cores;
  double usage_percent = 0;
  std::optional<double> frequency_mhz;
};

/// "型号", "核心数", "使用率", "频率"; what is not known reads "未知".
Json cpu_object(const CpuFacts& cpu);

/// "总内存", "已使用" ("{used}GB ({percent}%)"), "可用内存".
Json memory_object(const MemoryFigures& memory);

/// "系统盘" (mount point "/") and "数据盘" (mount points beginning "/home",
/// "/data" or "/mnt"; the last one wins, in the place of the first) in the
/// order first filled; partitions under 1.0 GB (after rounding) and all
/// other mount points are left out.
Json disks_object(const std::vector<std::pair<std::string, DiskUsage>>& partitions);

/// At most two connections: interfaces that are up, not named "lo...", with
/// an IPv4 address; "有线网络" for names beginning "e", "无线网络" for "w",
/// else the name.
Json network_list(const std::vector<NetInterface>& interfaces);

}  // namespace qelo
