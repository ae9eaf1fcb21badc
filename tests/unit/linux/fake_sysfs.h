#pragma once
// A sysfs tree in a temporary directory, laid out and linked (relatively) as
// the kernel does for libata's controllers, ports, devices and block nodes,
// and for NVMe controllers.

#include <filesystem>
#include <map>
#include <string>

namespace vantrel::linuxdev::test {

class FakeSysfs {
public:
    FakeSysfs();
    ~FakeSysfs();
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    std::string root() const { return root_.string(); }

    // A PCI function; an empty class or driver leaves that entry out.
    void addController(const std::string& pci, const std::string& pciClass, const std::string& driver);
    void addLegacyIde(const std::string& pci, unsigned firstPort);  // ports P (primary), P+1 (secondary)
    void addAhci(const std::string& pci, unsigned firstPort, unsigned portCount);
    // Port ataP of controller `pci`, `port_no` within it.
    void addPort(const std::string& pci, unsigned port, unsigned portNo);
    // devP.T with its class; a block name adds the disk or CD node on it,
    // numbered 8:0, 8:16, 8:32, ... in the order they are added.
    void addDevice(unsigned port, unsigned devno, const std::string& deviceClass,
                   const std::string& blockName = "");

    // An NVMe controller nvmeN under PCI function `pci` (made if missing),
    // with the attributes the kernel gives it.
    void addNvme(const std::string& pci, const std::string& name, unsigned cntlid,
                 const std::string& transport = "pcie");

    // A SCSI device behind USB interface `usbDevice`:1.0 ("2-1.4", nested
    // under its hubs as the kernel does) bound to `driver`, with peripheral
    // type `type` and the SCSI texts; a block name adds its node, numbered as
    // addDevice's are. Each USB device gets a SCSI host of its own.
    void addUsbScsi(const std::string& usbDevice, unsigned lun, const std::string& blockName,
                    const std::string& driver = "usb-storage", const std::string& type = "0",
                    const std::string& vendor = "Generic", const std::string& model = "External",
                    const std::string& rev = "1.00");

    // A SCSI disk H:C:T:L on the HBA at PCI address `pci` (below a SAS port
    // and end device when `sas`), with its block node and texts, and the
    // kernel's VPD 83h identifier when `wwid` is not empty.
    void addHbaScsi(const std::string& pci, unsigned host, unsigned channel, unsigned target, unsigned lun,
                    const std::string& blockName, const std::string& vendor = "SEAGATE", bool sas = false,
                    const std::string& type = "0", const std::string& wwid = "");

    // Raw edits, paths relative to the root.
    void write(const std::string& path, const std::string& text);
    void link(const std::string& path, const std::string& target);
    void remove(const std::string& path);

private:
    std::filesystem::path root_;
    std::map<unsigned, std::string> portDirs_;  // P -> devices/.../ataP
    unsigned blocks_ = 0;
    std::map<std::string, unsigned> usbHosts_;  // USB device -> its SCSI host
};

}  // namespace vantrel::linuxdev::test
