#include "platform/system_stats.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <mntent.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <set>
#include <stdexcept>

#include "core/ascii.h"
#include "core/unicode_space.h"
#include "platform/dir_entries.h"
#include "platform/fs.h"
#include "platform/sys_error.h"
#include "platform/unique_fd.h"

namespace qelo {
namespace {

/// Largest /proc or /sys file read.
constexpr size_t kMaxStatFileBytes = 8u << 20;

std::string read_stat_file(const std::string& path) {
  std::string text;
  if (int err = read_whole_file(path, text, kMaxStatFileBytes)) raise_errno(err, path);
  return text;
}

/// Calls fn(line) for each line of `text`.
template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    fn(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::optional<double> parse_real(std::string_view text) {
  text = trim_unicode_space(text);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

/// The value after the first ":" of a "key : value" line whose key, trimmed,
/// is `key` (compared without letter case).
std::optional<std::string_view> keyed_value(std::string_view line, std::string_view key) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view k = trim_unicode_space(line.substr(0, colon));
  if (!iequals(k, key)) return std::nullopt;
  return trim_unicode_space(line.substr(colon + 1));
}

/// Names in `folder` that begin with `prefix` followed by digits only.
std::vector<std::string> numbered_entries(const std::string& folder, std::string_view prefix) {
  std::vector<std::string> names;
  UniqueFd fd(open_folder(folder));
  if (!fd.valid()) return names;
  for_each_entry(fd.get(), [&](std::string_view name, unsigned char) {
    if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
        std::all_of(name.begin() + prefix.size(), name.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
      names.emplace_back(name);
    }
  });
  return names;
}

/// Reads a /sys file that may vanish (a processor going offline):
/// nothing for ENOENT, PermissionDenied and the other errno forms raised.
std::optional<std::string> read_sys_file(const std::string& path) {
  std::string text;
  int err = read_whole_file(path, text, kMaxStatFileBytes);
  if (err == ENOENT) return std::nullopt;
  if (err) raise_errno(err, path);
  return text;
}

}  // namespace

CpuTimes parse_cpu_times(std::string_view proc_stat) {
  std::optional<CpuTimes> times;
  for_each_line(proc_stat, [&](std::string_view line) {
    if (times || line.substr(0, 4) != "cpu ") return;
    std::vector<uint64_t> fields;
    line.remove_prefix(4);
    while (true) {
      line = trim_unicode_space(line);
      if (line.empty()) break;
      uint64_t v = 0;
      auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), v);
      if (ec != std::errc()) break;
      fields.push_back(v);
      line.remove_prefix(static_cast<size_t>(end - line.data()));
    }
    if (fields.size() < 4) return;
    // user nice system idle iowait irq softirq steal guest guest_nice
    CpuTimes t;
    for (size_t i = 0; i < fields.size() && i < 8; ++i) t.total += fields[i];
    t.idle = fields[3] + (fields.size() > 4 ? fields[4] : 0);
    times = t;
  });
  if (!times) throw std::runtime_error("no cpu line in /proc/stat");
  return *times;
}

CpuTimes read_cpu_times() { return parse_cpu_times(read_stat_file("/proc/stat")); }

double cpu_percent(const CpuTimes& before, const CpuTimes& after) {
  if (after.total <= before.total) return 0.0;
  double total = static_cast<double>(after.total - before.total);
  double idle = after.idle > before.idle ? static_cast<double>(after.idle - before.idle) : 0.0;
  double busy = std::max(0.0, total - idle);
  return std::min(100.0, busy / total * 100.0);
}

std::optional<double> cpuinfo_mhz(std::string_view cpuinfo) {
  double sum = 0;
  int count = 0;
  for_each_line(cpuinfo, [&](std::string_view line) {
    if (auto value = keyed_value(line, "cpu MHz")) {
      if (auto mhz = parse_real(*value)) {
        sum += *mhz;
        ++count;
      }
    }
  });
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::optional<double> cpu_frequency_mhz() {
  const std::string base = "/sys/devices/system/cpu/";
  std::vector<std::string> files;
  for (const std::string& policy : numbered_entries(base + "cpufreq", "policy")) {
    files.push_back(base + "cpufreq/" + policy + "/scaling_cur_freq");
  }
  if (files.empty()) {
    for (const std::string& cpu : numbered_entries(base, "cpu")) {
      if (path_exists(base + cpu + "/cpufreq"))
        files.push_back(base + cpu + "/cpufreq/scaling_cur_freq");
    }
  }
  if (files.empty()) return cpuinfo_mhz(read_stat_file("/proc/cpuinfo"));
  double sum = 0;
  int count = 0;
  for (const std::string& file : files) {
    std::optional<std::string> text = read_sys_file(file);
    if (!text) continue;
    if (auto khz = parse_real(*text)) {
      sum += *khz / 1000.0;
      ++count;
    }
  }
  if (count == 0) return std::nullopt;
  return sum / count;
}

std::optional<int> cpuinfo_core_count(std::string_view cpuinfo) {
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical_id;
  for_each_line(cpuinfo, [&](std::string_view line) {
    if (trim_unicode_space(line).empty()) physical_id.clear();  // next processor
    if (auto v = keyed_value(line, "physical id")) physical_id = *v;
    if (auto v = keyed_value(line, "core id")) cores.emplace(physical_id, *v);
  });
  if (cores.empty()) return std::nullopt;
  return static_cast<int>(cores.size());
}

std::optional<int> physical_core_count() {
  const std::string base = "/sys/devices/system/cpu/";
  const std::vector<std::string> cpus = numbered_entries(base, "cpu");
  for (const char* list : {"/topology/core_cpus_list", "/topology/thread_siblings_list"}) {
    std::set<std::string> cores;
    for (const std::string& cpu : cpus) {
      std::string text;
      if (read_whole_file(base + cpu + list, text, kMaxStatFileBytes) == 0) {
        cores.emplace(trim_unicode_space(text));
      }
    }
    if (!cores.empty()) return static_cast<int>(cores.size());
  }
  std::string cpuinfo;
  if (read_whole_file("/proc/cpuinfo", cpuinfo, kMaxStatFileBytes) != 0) return std::nullopt;
  return cpuinfo_core_count(cpuinfo);
}

std::optional<int> logical_core_count() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<int>(n);
  return std::nullopt;
}

MemoryFigures parse_meminfo(std::string_view meminfo) {
  std::map<std::string, uint64_t, std::less<>> kb;
  for_each_line(meminfo, [&](std::string_view line) {
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string_view value = trim_unicode_space(line.substr(colon + 1));
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (ec == std::errc()) kb.emplace(line.substr(0, colon), v);
  });
  auto bytes = [&](std::string_view key) -> uint64_t {
    auto it = kb.find(key);
    return it == kb.end() ? 0 : it->second * 1024;
  };
  if (kb.find("MemTotal") == kb.end()) throw std::runtime_error("no MemTotal in /proc/meminfo");
  MemoryFigures m;
  m.total = bytes("MemTotal");
  const uint64_t free = bytes("MemFree");
  const uint64_t buffers = bytes("Buffers");
  const uint64_t cached = bytes("Cached") + bytes("SReclaimable");
  m.available = kb.count("MemAvailable") ? bytes("MemAvailable") : free + buffers + cached;
  m.available = std::min(m.available, m.total);
  m.used = m.total >= free + buffers + cached ? m.total - free - buffers - cached
                                              : (m.total >= free ? m.total - free : 0);
  m.percent = m.total ? static_cast<double>(m.total - m.available) / m.total * 100.0 : 0.0;
  return m;
}

MemoryFigures read_memory() { return parse_meminfo(read_stat_file("/proc/meminfo")); }

std::vector<Partition> physical_partitions() {
  std::set<std::string, std::less<>> device_types;
  for_each_line(read_stat_file("/proc/filesystems"), [&](std::string_view line) {
    if (line.substr(0, 5) == "nodev") {
      if (trim_unicode_space(line.substr(5)) == "zfs") device_types.emplace("zfs");
    } else if (!trim_unicode_space(line).empty()) {
      device_types.emplace(trim_unicode_space(line));
    }
  });
  FILE* table = ::setmntent("/proc/self/mounts", "re");
  if (!table) raise_errno(errno, "/proc/self/mounts");
  std::vector<Partition> out;
  struct mntent entry;
  char buf[16384];
  while (::getmntent_r(table, &entry, buf, sizeof buf)) {
    std::string device = entry.mnt_fsname;
    if (device == "none" || device.empty()) continue;
    if (!device_types.count(std::string_view(entry.mnt_type))) continue;
    out.push_back({device, entry.mnt_dir, entry.mnt_type});
  }
  ::endmntent(table);
  return out;
}

DiskUsage disk_usage(const std::string& mountpoint) {
  struct statvfs st;
  if (::statvfs(mountpoint.c_str(), &st) != 0) raise_errno(errno, mountpoint);
  DiskUsage u;
  const uint64_t frsize = st.f_frsize;
  u.total = st.f_blocks * frsize;
  const uint64_t avail_root = st.f_bfree * frsize;
  u.free = st.f_bavail * frsize;
  u.used = u.total >= avail_root ? u.total - avail_root : 0;
  const uint64_t user_total = u.used + u.free;
  u.percent = user_total ? static_cast<double>(u.used) / user_total * 100.0 : 0.0;
  return u;
}

std::vector<NetInterface> net_interfaces() {
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) raise_errno(errno);
  std::vector<NetInterface> out;
  for (struct ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const NetInterface& n) { return n.name == a->ifa_name; });
    if (it == out.end()) {
      out.push_back({a->ifa_name, false, ""});
      it = out.end() - 1;
    }
    it->up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    if (it->ipv4.empty() && a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN];
      const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) it->ipv4 = text;
    }
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace qelo
