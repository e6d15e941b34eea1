// get_system_memory: processor, memory, disks and network connections as
// one JSON report, read from the kernel directly.
#include "system_tools/system_report.h"

#include <cstdio>
#include <cstdlib>

#include "core/json_text.h"
#include "core/operation.h"
#include "core/pause.h"
#include "core/unicode_space.h"
#include "platform/fs.h"
#include "platform/sys_error.h"
#include "system_tools/control_log.h"
#include "system_tools/operations.h"

namespace qelo {
namespace {

/// The CPU usage is measured over this interval.
constexpr std::chrono::seconds kCpuSample{1};
/// At most this many network connections are reported.
constexpr size_t kMaxConnections = 2;
/// Largest /proc/cpuinfo read.
constexpr size_t kMaxCpuinfoBytes = 8u << 20;

constexpr double kBytesPerGigabyte = 1073741824.0;

double rounded(double value, int digits) {
  // printf rounds the exact binary value, an exact half to even: as the
  // report's rule asks.
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return std::strtod(text, nullptr);
}

std::string count_text(const std::optional<int>& n) { return n ? std::to_string(*n) : "未知"; }

Json disk_object(const DiskUsage& u) {
  return Json{{"总容量", gigabytes_text(u.total) + "GB"},
              {"已使用", gigabytes_text(u.used) + "GB (" + rounded_real_text(u.percent, 1) + "%)"},
              {"剩余空间", gigabytes_text(u.free) + "GB"}};
}

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string rounded_real_text(double value, int digits) {
  return real_text(rounded(value, digits));
}

std::string gigabytes_text(uint64_t bytes) {
  return rounded_real_text(static_cast<double>(bytes) / kBytesPerGigabyte, 1);
}

std::optional<std::string> cpuinfo_model(std::string_view cpuinfo) {
  while (!cpuinfo.empty()) {
    size_t end = cpuinfo.find('\n');
    std::string_view line = cpuinfo.substr(0, end);
    if (starts_with(line, "model name")) {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string_view rest = line.substr(colon + 1);
      return std::string(trim_unicode_space(rest.substr(0, rest.find(':'))));
    }
    if (end == std::string_view::npos) break;
    cpuinfo.remove_prefix(end + 1);
  }
  return std::nullopt;
}

Json cpu_object(const CpuFacts& cpu) {
  return Json{
      {"型号", cpu.model ? *cpu.model : "未知"},
      {"核心数", count_text(cpu.physical_cores) + "个物理核心，" + count_text(cpu.logical_cores) +
                     "个逻辑核心"},
      {"使用率", rounded_real_text(cpu.usage_percent, 2) + "%"},
      {"频率", cpu.frequency_mhz ? rounded_real_text(*cpu.frequency_mhz, 0) + "MHz" : "未知"}};
}

Json memory_object(const MemoryFigures& m) {
  return Json{{"总内存", gigabytes_text(m.total) + "GB"},
              {"已使用", gigabytes_text(m.used) + "GB (" + rounded_real_text(m.percent, 1) + "%)"},
              {"可用内存", gigabytes_text(m.available) + "GB"}};
}

Json disks_object(const std::vector<std::pair<std::string, DiskUsage>>& partitions) {
  Json disks = Json::object();
  for (const auto& [mountpoint, usage] : partitions) {
    if (rounded(static_cast<double>(usage.total) / kBytesPerGigabyte, 1) < 1.0) continue;
    if (mountpoint == "/") {
      disks["系统盘"] = disk_object(usage);
    } else if (starts_with(mountpoint, "/home") || starts_with(mountpoint, "/data") ||
               starts_with(mountpoint, "/mnt")) {
      disks["数据盘"] = disk_object(usage);
    }
  }
  return disks;
}

Json network_list(const std::vector<NetInterface>& interfaces) {
  Json list = Json::array();
  for (const NetInterface& n : interfaces) {
    if (list.size() == kMaxConnections) break;
    if (!n.up || starts_with(n.name, "lo") || n.ipv4.empty()) continue;
    std::string type = starts_with(n.name, "e")   ? "有线网络"
                       : starts_with(n.name, "w") ? "无线网络"
                                                  : n.name;
    list.push_back(Json{{"接口类型", type}, {"IP地址", n.ipv4}, {"状态", "已连接"}});
  }
  return list;
}

namespace {

CpuFacts cpu_facts(CallContext& context) {
  const Logger& log = control_log();
  CpuFacts cpu;
  const CpuTimes before = read_cpu_times();
  pause_for(kCpuSample, context);
  cpu.usage_percent = cpu_percent(before, read_cpu_times());
  try {
    cpu.frequency_mhz = cpu_frequency_mhz();
  } catch (const PermissionDenied& e) {
    log.warning(std::string("权限错误: ") + e.what());
  }
  std::string cpuinfo;
  if (int err = read_whole_file("/proc/cpuinfo", cpuinfo, kMaxCpuinfoBytes)) {
    log.warning("获取CPU型号失败: " + errno_message(err, "/proc/cpuinfo"));
  } else {
    cpu.model = cpuinfo_model(cpuinfo);
  }
  cpu.physical_cores = physical_core_count();
  cpu.logical_cores = logical_core_count();
  return cpu;
}

std::vector<std::pair<std::string, DiskUsage>> partition_usage() {
  const Logger& log = control_log();
  std::vector<std::pair<std::string, DiskUsage>> out;
  for (const Partition& p : physical_partitions()) {
    try {
      out.emplace_back(p.mountpoint, disk_usage(p.mountpoint));
    } catch (const PermissionDenied& e) {
      log.debug("无权限访问分区: " + p.mountpoint + ": " + e.what());
    } catch (const ToolError& e) {
      log.warning("获取分区信息失败: " + p.mountpoint + ": " + e.what());
    }
  }
  return out;
}

Json network_connections() {
  try {
    return network_list(net_interfaces());
  } catch (const std::exception& e) {
    control_log().warning(std::string("获取网络信息失败: ") + e.what());
    return Json::array();
  }
}

}  // namespace

ToolText _get_system_memory(CallContext& context) {
  const Logger& log = control_log();
  const FailureRules rules{{}, std::nullopt, {"获取系统信息时发生错误", "获取系统信息失败"}};
  return guarded(log, rules, [&] {
    log.info("开始获取系统硬件信息");
    Json report{{"CPU", cpu_object(cpu_facts(context))},
                {"内存", memory_object(read_memory())},
                {"硬盘", disks_object(partition_usage())},
                {"网络", network_connections()}};
    log.info("成功获取系统硬件信息");
    return ToolText(to_json_text(report, JsonLayout::Indented, JsonChars::AsIs),
                    to_json_text(report));
  });
}

}  // namespace qelo
