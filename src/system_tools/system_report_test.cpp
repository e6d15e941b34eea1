#include "system_tools/system_report.h"

#include <gtest/gtest.h>

#include "system_tools/operations.h"

namespace qelo {
namespace {

constexpr uint64_t GB = 1ull << 30;

TEST(SystemReport, NumberTexts) {
  EXPECT_EQ(rounded_real_text(2399.6, 0), "2400.0");
  EXPECT_EQ(rounded_real_text(2400.5, 0), "2400.0");  // half to even
  EXPECT_EQ(rounded_real_text(2401.5, 0), "2402.0");
  EXPECT_EQ(rounded_real_text(12.5, 2), "12.5");
  EXPECT_EQ(rounded_real_text(0.0, 2), "0.0");
  EXPECT_EQ(rounded_real_text(33.33333, 2), "33.33");
  EXPECT_EQ(rounded_real_text(0.125, 2), "0.12");  // an exact half, to even
  EXPECT_EQ(rounded_real_text(0.15, 1), "0.1");    // 0.1499999... in binary
  EXPECT_EQ(rounded_real_text(46.25, 1), "46.2");
  EXPECT_EQ(gigabytes_text(16 * GB), "16.0");
  EXPECT_EQ(gigabytes_text(static_cast<uint64_t>(15.6 * GB)), "15.6");
  EXPECT_EQ(gigabytes_text(0), "0.0");
}

TEST(SystemReport, CpuinfoModelLine) {
  EXPECT_EQ(
      cpuinfo_model("processor\t: 0\nmodel name\t: Example CPU 2.40GHz\nmodel name\t: Other\n"),
      "Example CPU 2.40GHz");
  EXPECT_EQ(cpuinfo_model("model name : Vendor: Model X\n"), "Vendor");
  EXPECT_EQ(cpuinfo_model("model name:\n"), "");
  EXPECT_EQ(cpuinfo_model("processor : 0\nModel name : lower\n"), std::nullopt);
  EXPECT_EQ(cpuinfo_model(" model name : indented\n"), std::nullopt);
  EXPECT_EQ(cpuinfo_model(""), std::nullopt);
}

TEST(SystemReport, CpuAndMemoryObjects) {
  CpuFacts cpu{"Example", 4, 8, 12.5, 2399.6};
  EXPECT_EQ(
      to_json_text(cpu_object(cpu)),
      R"j({"型号": "Example", "核心数": "4个物理核心，8个逻辑核心", "使用率": "12.5%", "频率": "2400.0MHz"})j");
  EXPECT_EQ(
      to_json_text(cpu_object(CpuFacts{})),
      R"j({"型号": "未知", "核心数": "未知个物理核心，未知个逻辑核心", "使用率": "0.0%", "频率": "未知"})j");
  MemoryFigures m{16 * GB, static_cast<uint64_t>(8.6 * GB), static_cast<uint64_t>(7.4 * GB), 46.25};
  EXPECT_EQ(to_json_text(memory_object(m)),
            R"j({"总内存": "16.0GB", "已使用": "7.4GB (46.2%)", "可用内存": "8.6GB"})j");
}

TEST(SystemReport, DisksBySizeAndMountPoint) {
  const DiskUsage big{100 * GB, 40 * GB, 60 * GB, 40.0};
  const DiskUsage other{50 * GB, 5 * GB, 45 * GB, 10.0};
  const DiskUsage small{512ull << 20, 0, 512ull << 20, 0.0};
  const DiskUsage almost{static_cast<uint64_t>(0.96 * GB), 0, static_cast<uint64_t>(0.96 * GB),
                         0.0};
  const std::string disk_big =
      R"j({"总容量": "100.0GB", "已使用": "40.0GB (40.0%)", "剩余空间": "60.0GB"})j";
  const std::string disk_other =
      R"j({"总容量": "50.0GB", "已使用": "5.0GB (10.0%)", "剩余空间": "45.0GB"})j";
  EXPECT_EQ(
      to_json_text(disks_object({{"/boot/efi", small}, {"/boot", big}, {"/", big}, {"/srv", big}})),
      R"j({"系统盘": )j" + disk_big + "}");
  // The last data partition wins, in the place of the first; order is as filled.
  EXPECT_EQ(to_json_text(disks_object({{"/home", big}, {"/", big}, {"/data", other}})),
            R"j({"数据盘": )j" + disk_other + R"j(, "系统盘": )j" + disk_big + "}");
  EXPECT_EQ(to_json_text(disks_object({{"/homework", other}, {"/mnt/usb", small}})),
            R"j({"数据盘": )j" + disk_other + "}");
  EXPECT_EQ(
      to_json_text(disks_object({{"/mnt", almost}})).rfind(R"j({"数据盘": {"总容量": "1.0GB")j", 0),
      0u);
  EXPECT_EQ(to_json_text(disks_object({})), "{}");
}

TEST(SystemReport, NetworkConnections) {
  std::vector<NetInterface> interfaces{
      {"lo", true, "127.0.0.1"},   {"lo1", true, "10.9.9.9"},      {"enp3s0", true, "192.168.1.5"},
      {"eth1", false, "10.0.0.1"}, {"wlan0", true, "192.168.1.6"}, {"docker0", true, "172.17.0.1"}};
  EXPECT_EQ(to_json_text(network_list(interfaces)),
            R"j([{"接口类型": "有线网络", "IP地址": "192.168.1.5", "状态": "已连接"}, )j"
            R"j({"接口类型": "无线网络", "IP地址": "192.168.1.6", "状态": "已连接"}])j");
  EXPECT_EQ(to_json_text(network_list({{"docker0", true, "172.17.0.1"}, {"wlan1", true, ""}})),
            R"j([{"接口类型": "docker0", "IP地址": "172.17.0.1", "状态": "已连接"}])j");
  EXPECT_EQ(to_json_text(network_list({})), "[]");
}

TEST(SystemReport, TheLiveReportTakesTheOneSecondSample) {
  CallContext context;
  auto t0 = std::chrono::steady_clock::now();
  const ToolText answer = _get_system_memory(context);
  Json report = Json::parse(answer.text);
  EXPECT_EQ(Json::parse(answer.structured), report);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  std::vector<std::string> keys;
  for (auto& [key, value] : report.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"CPU", "内存", "硬盘", "网络"}));
  EXPECT_EQ(report["CPU"].size(), 4u);
  EXPECT_EQ(report["内存"]["总内存"].get<std::string>().back(), 'B');
}

}  // namespace
}  // namespace qelo
