/*
 * Reports this machine's network identity on Linux. IPDeLaPC resolves the host name to its first
 * IPv4 address as dotted text, and returns a fixed error message on any failure. MACDeLaPC walks
 * the interface list for the hardware address of a non-loopback packet interface.
 */
#include "db/NvoIdentidadRed.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

std::string IPDeLaPC() {
  static const std::string kError = "Error al obtener la IP de la PC";
  char nombre[256] = {};
  // One byte is held back so the name stays terminated even when truncated.
  if (gethostname(nombre, sizeof nombre - 1) != 0) return kError;
  addrinfo pista{};
  pista.ai_family = AF_INET;
  addrinfo* lista = nullptr;
  if (getaddrinfo(nombre, nullptr, &pista, &lista) != 0 || lista == nullptr) return kError;
  char texto[INET_ADDRSTRLEN] = {};
  // Only the first result is used. With AF_INET in the hints, it holds a sockaddr_in.
  const auto* a = reinterpret_cast<const sockaddr_in*>(lista->ai_addr);
  const bool ok = getnameinfo(reinterpret_cast<const sockaddr*>(a), sizeof *a, texto, sizeof texto,
                              nullptr, 0, NI_NUMERICHOST) == 0;
  freeaddrinfo(lista);
  return ok ? texto : kError;
}

std::string MACDeLaPC() {
  ifaddrs* lista = nullptr;
  if (getifaddrs(&lista) != 0) return "";
  std::string mac;
  for (ifaddrs* i = lista; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
        (i->ifa_flags & IFF_LOOPBACK) != 0)
      continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    // Only six-byte addresses are formatted, as dash-joined hex pairs: bytes 00 1A 2B 3C 4D 5E
    // give 00-1A-2B-3C-4D-5E.
    if (ll->sll_halen != 6) continue;
    char texto[18];
    std::snprintf(texto, sizeof texto, "%02X-%02X-%02X-%02X-%02X-%02X", ll->sll_addr[0],
                  ll->sll_addr[1], ll->sll_addr[2], ll->sll_addr[3], ll->sll_addr[4],
                  ll->sll_addr[5]);
    mac = texto;
    // Like the adapters' walk it stands for: go on only past an all-zero address.
    if (mac != "00-00-00-00-00-00") break;
  }
  // The list is freed on every path after a successful getifaddrs. The result is empty when no
  // interface qualifies.
  freeifaddrs(lista);
  return mac;
}
