/*
 * Decides whether a socket address counts as local and whether, under the process-wide refusal
 * switch, a connection to it is refused. IPv6 forms that embed an IPv4 address (mapped,
 * compatible, the kNat64 prefix, 6to4) are judged by that embedded address through local_v4(). The
 * two globals are plain statics, set by refuse_local_network() and the test hook and read by
 * connection_refused().
 */
#include "http/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

namespace qelo::http {
namespace {

bool g_refused = false;
unsigned short g_port_let_through = 0;

/// An IPv4 block: the address `net` with the first `bits` bits fixed.
struct Block4 {
  uint32_t net;
  int bits;
};

constexpr Block4 kLocal4[] = {
    {0x00000000, 8},  {0x0A000000, 8},  {0x64400000, 10}, {0x7F000000, 8},
    {0xA9FE0000, 16}, {0xAC100000, 12}, {0xC0000000, 24}, {0xC0A80000, 16},
    {0xC6120000, 15}, {0xE0000000, 4},  {0xF0000000, 4},
};

bool local_v4(uint32_t host_order) {
  for (const Block4& block : kLocal4) {
    // Keeps the top `bits` bits: for bits 8 the shift is 24 and the mask 0xFF000000, so any
    // address whose first byte equals the block's matches.
    const uint32_t mask = ~uint32_t{0} << (32 - block.bits);
    if ((host_order & mask) == block.net) return true;
  }
  return false;
}

uint32_t v4_at(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

bool all_zero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool local_v6(const uint8_t* a) {
  static constexpr uint8_t kNat64[12] = {0x00, 0x64, 0xff, 0x9b};
  if (all_zero(a, 10) && a[10] == 0xff && a[11] == 0xff) return local_v4(v4_at(a + 12));
  if (all_zero(a, 12)) return all_zero(a + 12, 3) || local_v4(v4_at(a + 12));  // ::, ::1, ::a.b.c.d
  if (std::memcmp(a, kNat64, 12) == 0) return local_v4(v4_at(a + 12));
  // 6to4 carries its IPv4 address in bytes 2 to 5.
  if (a[0] == 0x20 && a[1] == 0x02) return local_v4(v4_at(a + 2));  // 6to4
  if ((a[0] & 0xfe) == 0xfc) return true;                           // fc00::/7
  if (a[0] == 0xfe && (a[1] & 0x80) == 0x80) return true;           // fe80::/10, fec0::/10
  return a[0] == 0xff;                                              // multicast
}

}  // namespace

bool is_local_address(const struct sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return local_v4(ntohl(in->sin_addr.s_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return local_v6(in6->sin6_addr.s6_addr);
  }
  // A family other than IPv4 or IPv6 counts as local, so with refusal on it is never connected to.
  return true;
}

std::string address_text(const struct sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
  } else {
    // Other families have no text form here; the family number stands in the message instead.
    return "family " + std::to_string(address->sa_family);
  }
  return text;
}

bool connection_refused(const struct sockaddr* address) {
  if (!g_refused || !is_local_address(address)) return false;
  if (g_port_let_through != 0 && address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return !(ntohs(in->sin_port) == g_port_let_through &&
             ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK);
  }
  return true;
}

void let_loopback_port_through_for_tests(unsigned short port) { g_port_let_through = port; }

void refuse_local_network(bool refuse) { g_refused = refuse; }

bool local_network_refused() { return g_refused; }

}  // namespace qelo::http
