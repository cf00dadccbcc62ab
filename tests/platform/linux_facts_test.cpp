// The Linux facts against independent tools run by the test: os-release, nproc, /proc/cpuinfo,
// free, df and sysctl; the management service's status codes; power supplies of a made-up
// tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/linux/linux_management_service.h"
#include "platform/linux/linux_registry_view.h"
#include "platform/linux/linux_system_info.h"
#include "profile/machine_profiler.h"
#include "profile/system_facts.h"
#include "profile/wmi_query.h"
#include "support/command_output.h"

namespace kivota {
namespace {

const std::string kToolDir = KIVOTA_BINARY_DIR "/tools/netsh";

std::string valueOf(const WmiPropertyList& list, const std::string& name) {
    for (const auto& p : list)
        if (p.name == name) return p.value;
    return "<missing>";
}

TEST(LinuxFacts, WmiFactsAgreeWithTheSystemsOwnTools) {
    auto wmi = makeLinuxManagementService();
    auto system = makeLinuxSystemInfo();
    MachineProfile rs;
    bool isVistaOrLater = false;
    vGatherWmiFacts(rs, *wmi, *system, isVistaOrLater);

    EXPECT_EQ(rs.userOs, test::szCommandOutput(". /etc/os-release; printf '%s' \"$PRETTY_NAME\""));
    EXPECT_EQ(rs.osServicePack, "(Null)");
    EXPECT_EQ(rs.coreCount, std::stoi(test::szCommandOutput("nproc")));
    EXPECT_EQ(rs.cpuName, test::szCommandOutput("grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//'"));
    EXPECT_EQ(rs.systemDrive, "/");
    const int major = std::stoi(test::szCommandOutput("uname -r | cut -d. -f1"));
    EXPECT_EQ(isVistaOrLater, major >= 6);
    const bool clam =
        test::szCommandOutput("ls /usr/bin/clamscan /usr/sbin/clamd /usr/bin/clamdscan 2>/dev/null") != "";
    EXPECT_EQ(rs.userAntivir, clam ? "ClamAV" : "null");
    const std::string patches = test::szCommandOutput("ls /sys/kernel/livepatch 2>/dev/null | paste -sd,");
    EXPECT_EQ(rs.hotfixList, patches);

    // Free space of "/" as df counts it (size less used), within 1 %.
    const std::string df = test::szCommandOutput("df -B1 --output=size,used / | tail -1");
    double size = 0, used = 0;
    ASSERT_EQ(std::sscanf(df.c_str(), "%lf %lf", &size, &used), 2);
    const double freeGb = (size - used) / (1 << 30);
    EXPECT_NEAR(rs.diskFreeGb, freeGb, freeGb * 0.01 + 0.01);
}

TEST(LinuxFacts, ProfileStepAgreesWithFreeDfAndTheNetshStandIn) {
    MachineProfile rs;
    rs.systemDrive = "/";
    rs.mtu = 1500;
    MachineProfiler profiler(makeLinuxSystemInfo(), nullptr, kToolDir, "", "");
    profiler.vGetSystemInfo(rs);

    const int freeMb = std::stoi(test::szCommandOutput("free -m | awk '/^Mem:/{print $2}'"));
    EXPECT_NEAR(rs.memTotalMb, freeMb, 1);
    const std::string df = test::szCommandOutput("df -B1 --output=size,used / | tail -1");
    double size = 0, used = 0;
    ASSERT_EQ(std::sscanf(df.c_str(), "%lf %lf", &size, &used), 2);
    const double freeGb = (size - used) / (1 << 30);
    EXPECT_NEAR(rs.diskFreeGb, freeGb, freeGb * 0.01 + 0.01);

    ASSERT_TRUE(profiler.isVistaOrLater) << "a kernel older than 6.x reports no netsh codes";
    EXPECT_EQ(profiler.szNetshState.size(), std::string("a,b,c,d,e,f,g").size());
    EXPECT_EQ(rs.netParameter.substr(rs.netParameter.size() - profiler.szNetshState.size()), profiler.szNetshState);
    EXPECT_EQ(rs.tcpWindowSizeText, test::szCommandOutput("sysctl -n net.ipv4.tcp_rmem | awk '{print $2}'"));
    EXPECT_EQ(rs.powerStatus.find(','), rs.powerStatus.rfind(','));
}

TEST(LinuxFacts, RegistryViewAgreesWithSysctl) {
    auto reg = makeLinuxRegistryView();
    auto integer = [&](const char* key, const char* name) {
        std::int32_t v = -99;
        EXPECT_TRUE(reg->readInteger(RegistryRoot::LocalMachine, key, name, v)) << name;
        return v;
    };
    auto sysctl = [](const char* name) {
        return std::stoll(test::szCommandOutput(std::string("sysctl -n ") + name + " | awk '{print $1}'"));
    };
    const int opts =
        (sysctl("net.ipv4.tcp_window_scaling") != 0 ? 1 : 0) | (sysctl("net.ipv4.tcp_timestamps") != 0 ? 2 : 0);
    EXPECT_EQ(integer(kTcpipParametersKey, "Tcp1323Opts"), opts);
    EXPECT_EQ(integer(kTcpipParametersKey, "GlobalMaxTcpWindowSize"), sysctl("net.core.rmem_max"));
    EXPECT_EQ(std::to_string(integer(kTcpipParametersKey, "TcpWindowSize")),
              test::szCommandOutput("sysctl -n net.ipv4.tcp_rmem | awk '{print $2}'"));
    EXPECT_EQ(integer(kTcpipParametersKey, "EnablePMTUDiscovery"), sysctl("net.ipv4.ip_no_pmtu_disc") == 0 ? 1 : 0);
    EXPECT_EQ(integer(kAfdParametersKey, "DefaultReceiveWindows"), sysctl("net.core.rmem_default"));
    EXPECT_FALSE(reg->valueExists(RegistryRoot::LocalMachine, kTcpipParametersKey, "EnableWsd"));
    std::string text;
    EXPECT_FALSE(reg->readString(RegistryRoot::LocalMachine, kTcpipParametersKey, "Tcp1323Opts", text));
    EXPECT_TRUE(reg->readString(RegistryRoot::LocalMachine, kCentralProcessorKey, "ProcessorNameString", text));
    EXPECT_EQ(text, test::szCommandOutput("grep -m1 '^model name' /proc/cpuinfo | sed 's/^[^:]*: *//'"));
}

TEST(LinuxFacts, ProxyComesFromTheEnvironmentWithoutCredentials) {
    EXPECT_EQ(proxyServerOf("http://user:secret@proxy.example:3128/"), "proxy.example:3128");
    EXPECT_EQ(proxyServerOf("proxy.example:8080"), "proxy.example:8080");
    auto reg = makeLinuxRegistryView();
    const char* saved = std::getenv("http_proxy");
    const std::string savedValue = saved ? saved : "";
    ::setenv("http_proxy", "http://10.0.0.1:3128", 1);
    std::int32_t enabled = -1;
    std::string server;
    EXPECT_TRUE(reg->readInteger(RegistryRoot::CurrentUser, kInternetSettingsKey, "ProxyEnable", enabled));
    EXPECT_TRUE(reg->readString(RegistryRoot::CurrentUser, kInternetSettingsKey, "ProxyServer", server));
    if (saved) ::setenv("http_proxy", savedValue.c_str(), 1);
    else ::unsetenv("http_proxy");
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(server, "10.0.0.1:3128");
}

TEST(LinuxManagement, StatusCodesOfUnknownNamespaceClassAndQuery) {
    auto wmi = makeLinuxManagementService();
    WmiPropertyList list;
    EXPECT_EQ(wmi->connect("ROOT\\cimv2").status, 0);
    EXPECT_EQ(wmi->connect("root\\Nowhere").status, kWbemInvalidNamespace);
    auto cimv2 = wmi->connect(kCimv2Namespace).services;
    ASSERT_TRUE(cimv2);
    EXPECT_EQ(cimv2->execQuery("WQL", "Select * from AntiVirusProduct").status, kWbemInvalidClass);
    EXPECT_EQ(cimv2->execQuery("WQL", "Select * from Win32_Nothing").status, kWbemInvalidClass);
    EXPECT_EQ(cimv2->execQuery("WQL", "Select from Win32_Processor").status, kWbemInvalidQuery);
    EXPECT_EQ(cimv2->execQuery("WQL", "Select Bogus from Win32_Processor").status, kWbemInvalidQuery);
    EXPECT_EQ(cimv2->execQuery("WQL", "Delete everything").status, kWbemInvalidQuery);
    EXPECT_EQ(szWmiFailureMessage(*wmi, WmiStep::ExecQuery, kWbemInvalidClass),
              "IWbemServices::ExecQuery(): 0x80041010 (WBEM_E_INVALID_CLASS) - Invalid class");
    EXPECT_EQ(wmi->connect("root\\SecurityCenter").services->execQuery("WQL", "Select * from Win32_Processor").status,
              kWbemInvalidClass);

    ASSERT_TRUE(bWmiQuery(*wmi, kCimv2Namespace, "select name, NumberOfLogicalProcessors from win32_processor", list));
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(valueOf(list, "NumberOfLogicalProcessors"), test::szCommandOutput("nproc"));
    EXPECT_EQ(list[1].cimTypeName, "Uint32");
    ASSERT_TRUE(bWmiQuery(*wmi, kCimv2Namespace, "Select FreeSpace from Win32_LogicalDisk", list));
    ASSERT_GE(list.count(), 1u);
    EXPECT_EQ(list[0].name, "FreeSpace");
    EXPECT_EQ(list[0].cimTypeName, "Uint64");
    ASSERT_TRUE(bWmiQuery(*wmi, "root\\SecurityCenter2", "Select displayName from AntiVirusProduct", list));
}

TEST(LinuxManagement, LocalFileSystemsLeavePseudoFileSystemsOut) {
    const std::string filesystems = "nodev\tsysfs\nnodev\tproc\nnodev\toverlay\nnodev\tfuse\n\text4\n";
    const std::string mounts =
        "overlay / overlay rw 0 0\nproc /proc proc rw 0 0\n/dev/vdb /data ext4 rw 0 0\n"
        "/dev/vdc /my\\040disk ext4 rw 0 0\nsshfs#x /remote fuse.sshfs rw 0 0\n"
        "/dev/vdd /data ext4 rw 0 0\n";
    const auto fs = localFileSystems(mounts, filesystems);
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(fs[0].mountPoint, "/");
    EXPECT_EQ(fs[1].mountPoint, "/data");
    EXPECT_EQ(fs[2].mountPoint, "/my disk");
}

TEST(LinuxPower, SuppliesOfAMadeUpTree) {
    char pattern[] = "/tmp/kivota-power-XXXXXX";
    const std::filesystem::path root = ::mkdtemp(pattern);
    auto supply = [&](const std::string& name, std::map<std::string, std::string> attributes) {
        std::filesystem::create_directories(root / name);
        for (const auto& [file, value] : attributes) std::ofstream(root / name / file) << value << "\n";
    };
    PowerStatus none = readPowerSupplies(root.string());
    EXPECT_EQ(none.acLineStatus, 255);
    EXPECT_EQ(none.batteryFlag, 128);

    // A wireless mouse's battery and a phone charging on USB are the peripherals' own supplies.
    supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "3"}});
    supply("phone", {{"type", "USB"}, {"scope", "Device"}, {"online", "0"}});
    PowerStatus peripherals = readPowerSupplies(root.string());
    EXPECT_EQ(peripherals.acLineStatus, 255);
    EXPECT_EQ(peripherals.batteryFlag, 128);

    supply("AC", {{"type", "Mains"}, {"online", "1"}});
    PowerStatus desktop = readPowerSupplies(root.string());
    EXPECT_EQ(desktop.acLineStatus, 1);
    EXPECT_EQ(desktop.batteryFlag, 128);

    supply("BAT0",
           {{"type", "Battery"}, {"scope", "System"}, {"present", "1"}, {"status", "Charging"}, {"capacity", "20"}});
    PowerStatus laptop = readPowerSupplies(root.string());
    EXPECT_EQ(laptop.batteryFlag, 2 | 8);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kivota
