#include "http/local_address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace qelo::http {
namespace {

/// Whether the numeric address `text` counts as local.
bool local(const std::string& text) {
  sockaddr_storage storage{};
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if (text.find(':') == std::string::npos) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    in->sin_family = AF_INET;
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &in->sin_addr), 1) << text;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &in6->sin6_addr), 1) << text;
  }
  EXPECT_EQ(address_text(address), text);
  return is_local_address(address);
}

TEST(LocalAddress, TableOfRanges) {
  const struct {
    const char* address;
    bool local;
  } cases[] = {
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"100.64.0.1", true},
      {"100.127.255.254", true},
      {"100.128.0.1", false},
      {"100.63.255.255", false},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"169.254.169.254", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"192.168.1.1", true},
      {"192.169.0.1", false},
      {"192.0.0.8", true},
      {"198.18.0.1", true},
      {"198.20.0.1", false},
      {"224.0.0.251", true},
      {"255.255.255.255", true},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"::", true},
      {"::1", true},
      {"::2", true},
      {"::8.8.8.8", false},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"fc00::1", true},
      {"fd12:3456::1", true},
      {"ff02::1", true},
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:169.254.1.1", true},
      {"::ffff:8.8.8.8", false},
      {"::10.0.0.1", true},
      {"64:ff9b::c0a8:101", true},
      {"64:ff9b::808:808", false},
      {"2002:7f00:1::", true},
      {"2002:808:808::", false},
      {"2001:4860:4860::8888", false},
      {"2606:4700::1111", false},
  };
  for (const auto& c : cases) EXPECT_EQ(local(c.address), c.local) << c.address;
}

TEST(LocalAddress, OtherFamiliesCountAsLocal) {
  sockaddr address{};
  address.sa_family = AF_UNIX;
  EXPECT_TRUE(is_local_address(&address));
}

}  // namespace
}  // namespace qelo::http
