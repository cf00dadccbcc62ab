#pragma once
// The registry view on Linux: the values the profile reads, answered from their Linux
// equivalents (sysctl, the proxy environment, /proc/cpuinfo); every other key or value is
// absent. Values are read fresh on every call.
//
//   Tcpip\Parameters   Tcp1323Opts            bit 0 net.ipv4.tcp_window_scaling, bit 1 tcp_timestamps
//                      GlobalMaxTcpWindowSize net.core.rmem_max
//                      TcpWindowSize          the default (middle) field of net.ipv4.tcp_rmem
//                      EnablePMTUDiscovery    1 unless net.ipv4.ip_no_pmtu_disc is set
//   AFD\Parameters     DefaultReceiveWindows  net.core.rmem_default
//   Internet Settings  ProxyEnable            1 when http_proxy (or HTTP_PROXY) is set, else 0
//                      ProxyServer            its host:port (scheme, credentials and path removed)
//   CentralProcessor\0 ProcessorNameString    the first "model name" of /proc/cpuinfo

#include <memory>

#include "platform/registry_view.h"

namespace kivota {

std::shared_ptr<const IRegistryView> makeLinuxRegistryView();

// host:port of a proxy URL such as "http://user:secret@proxy.example:3128/".
std::string proxyServerOf(const std::string& proxyUrl);

}  // namespace kivota
