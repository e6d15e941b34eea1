// Addresses of the local network, which the web tools refuse to connect to
// when the user asks so (--no-local-network).
//
// The test runs on the address a connection is about to be made to, after
// name resolution and on every redirect, so neither a name that resolves
// to a local address (DNS rebinding included) nor a redirect reaches one.
// Behind a proxy the proxy's address is the one tested.
#pragma once

#include <sys/socket.h>

#include <string>

namespace qelo::http {

/// True for addresses of this machine or its local networks: IPv4 0/8
/// ("this network", 0.0.0.0 among them), 10/8, 100.64/10 (carrier-grade
/// NAT), 127/8, 169.254/16, 172.16/12, 192.0.0/24, 192.168/16, 198.18/15,
/// multicast 224/4 and the reserved 240/4 with the broadcast address; IPv6
/// :: and ::1, fe80::/10, fec0::/10, fc00::/7 (unique local), ff00::/8,
/// and an IPv4 address carried in IPv6 (::ffff:a.b.c.d, ::a.b.c.d,
/// 64:ff9b::a.b.c.d, 6to4 2002:ab:cd::) that is one of the above. Any other
/// family counts as local.
bool is_local_address(const struct sockaddr* address);

/// The address in its numeric text form ("127.0.0.1", "::1").
std::string address_text(const struct sockaddr* address);

/// Whether connections to local addresses are refused; off until set.
/// Set once at start-up, before the tools run.
void refuse_local_network(bool refuse);
bool local_network_refused();

/// True when a connection to `address` must not be made: the local network
/// is refused and the address is local (and not the one let through for
/// tests).
bool connection_refused(const struct sockaddr* address);

/// Tests only: lets connections to 127.0.0.1:`port` through while the
/// local network is refused, so that a loopback server can stand for a
/// site on the internet; 0 lets none through.
void let_loopback_port_through_for_tests(unsigned short port);

}  // namespace qelo::http
