#include "fake_sysfs.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vantrel::linuxdev::test {

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs()
{
    std::string pattern = (fs::temp_directory_path() / "vantrel-sysfs-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary directory");
    root_ = pattern;
    fs::create_directories(root_ / "class" / "ata_device");
    fs::create_directories(root_ / "class" / "ata_port");
    fs::create_directories(root_ / "block");
}

FakeSysfs::~FakeSysfs()
{
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void FakeSysfs::write(const std::string& path, const std::string& text)
{
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
}

void FakeSysfs::link(const std::string& path, const std::string& target)
{
    fs::create_directories((root_ / path).parent_path());
    remove(path);
    fs::create_symlink(target, root_ / path);
}

void FakeSysfs::remove(const std::string& path)
{
    fs::remove_all(root_ / path);
}

void FakeSysfs::addController(const std::string& pci, const std::string& pciClass, const std::string& driver)
{
    const std::string dir = "devices/pci0000:00/" + pci;
    fs::create_directories(root_ / dir);
    if (!pciClass.empty())
        write(dir + "/class", pciClass + "\n");
    if (!driver.empty())
        link(dir + "/driver", "../../../bus/pci/drivers/" + driver);
}

void FakeSysfs::addNvme(const std::string& pci, const std::string& name, unsigned cntlid,
                        const std::string& transport)
{
    const std::string dir = "devices/pci0000:00/" + pci + "/nvme/" + name;
    fs::create_directories(root_ / dir);
    write(dir + "/transport", transport + "\n");
    write(dir + "/address", pci + "\n");
    write(dir + "/cntlid", std::to_string(cntlid) + "\n");
    write(dir + "/dev", "242:" + name.substr(4) + "\n");
    write(dir + "/model", "QEMU NVMe Ctrl                          \n");
    fs::create_directories(root_ / "class/nvme");
    link("class/nvme/" + name, "../../" + dir);
}

void FakeSysfs::addLegacyIde(const std::string& pci, unsigned firstPort)
{
    addController(pci, "0x01018a", "ata_piix");
    addPort(pci, firstPort, 1);
    addPort(pci, firstPort + 1, 2);
}

void FakeSysfs::addAhci(const std::string& pci, unsigned firstPort, unsigned portCount)
{
    addController(pci, "0x010601", "ahci");
    for (unsigned i = 0; i < portCount; ++i)
        addPort(pci, firstPort + i, i + 1);
}

void FakeSysfs::addPort(const std::string& pci, unsigned port, unsigned portNo)
{
    const std::string ata = "ata" + std::to_string(port);
    const std::string dir = "devices/pci0000:00/" + pci + "/" + ata;
    portDirs_[port] = dir;
    write(dir + "/ata_port/" + ata + "/port_no", std::to_string(portNo) + "\n");
    link("class/ata_port/" + ata, "../../" + dir + "/ata_port/" + ata);
}

void FakeSysfs::addDevice(unsigned port, unsigned devno, const std::string& deviceClass,
                          const std::string& blockName)
{
    const std::string portDir = portDirs_.at(port);
    const std::string dev = "dev" + std::to_string(port) + "." + std::to_string(devno);
    const std::string devDir = portDir + "/link" + std::to_string(port) + "/" + dev + "/ata_device/" + dev;
    write(devDir + "/class", deviceClass + "\n");
    link("class/ata_device/" + dev, "../../" + devDir);
    if (blockName.empty())
        return;

    // libata gives every port its own SCSI host, numbered from 0.
    const std::string host = std::to_string(port - 1);
    const std::string scsi = host + ":0:" + std::to_string(devno) + ":0";
    const std::string scsiDir = portDir + "/host" + host + "/target" + host + ":0:" + std::to_string(devno) + "/" + scsi;
    const std::string blockDir = scsiDir + "/block/" + blockName;
    link(blockDir + "/device", "../../../" + scsi);
    write(blockDir + "/dev", "8:" + std::to_string(16 * blocks_++) + "\n");
    link("block/" + blockName, "../" + blockDir);
}

void FakeSysfs::addUsbScsi(const std::string& usbDevice, unsigned lun, const std::string& blockName,
                           const std::string& driver, const std::string& type, const std::string& vendor,
                           const std::string& model, const std::string& rev)
{
    // usbB/B-P/B-P.Q/...: each hub's children sit in its folder.
    const std::size_t dash = usbDevice.find('-');
    std::string dir = "devices/pci0000:00/0000:00:14.0/usb" + usbDevice.substr(0, dash);
    for (std::size_t dot = dash; dot != std::string::npos; dot = usbDevice.find('.', dot + 1))
        dir += "/" + usbDevice.substr(0, usbDevice.find('.', dot + 1));
    const std::string interface = dir + "/" + usbDevice + ":1.0";
    link(interface + "/driver", "../../../../../../bus/usb/drivers/" + driver);

    // Hosts after libata's, which number from 0 by port.
    const auto [found, added] = usbHosts_.emplace(usbDevice, 20 + static_cast<unsigned>(usbHosts_.size()));
    const std::string host = std::to_string(found->second);
    const std::string scsi = host + ":0:0:" + std::to_string(lun);
    const std::string scsiDir = interface + "/host" + host + "/target" + host + ":0:0/" + scsi;
    write(scsiDir + "/type", type + "\n");
    write(scsiDir + "/vendor", vendor + "\n");
    write(scsiDir + "/model", model + "\n");
    write(scsiDir + "/rev", rev + "\n");
    if (blockName.empty())
        return;
    const std::string blockDir = scsiDir + "/block/" + blockName;
    link(blockDir + "/device", "../../../" + scsi);
    write(blockDir + "/dev", "8:" + std::to_string(16 * blocks_++) + "\n");
    link("block/" + blockName, "../" + blockDir);
}

void FakeSysfs::addHbaScsi(const std::string& pci, unsigned host, unsigned channel, unsigned target, unsigned lun,
                           const std::string& blockName, const std::string& vendor, bool sas,
                           const std::string& type, const std::string& wwid)
{
    const std::string h = std::to_string(host);
    std::string dir = "devices/pci0000:00/" + pci + "/host" + h;
    if (sas)
        dir += "/port-" + h + ":" + std::to_string(target) + "/end_device-" + h + ":" + std::to_string(target);
    const std::string targetName = h + ":" + std::to_string(channel) + ":" + std::to_string(target);
    const std::string scsi = targetName + ":" + std::to_string(lun);
    const std::string scsiDir = dir + "/target" + targetName + "/" + scsi;
    write(scsiDir + "/type", type + "\n");
    write(scsiDir + "/vendor", vendor + "\n");
    write(scsiDir + "/model", "DISK\n");
    write(scsiDir + "/rev", "0001\n");
    if (!wwid.empty())
        write(scsiDir + "/wwid", wwid + "\n");
    const std::string blockDir = scsiDir + "/block/" + blockName;
    link(blockDir + "/device", "../../../" + scsi);
    write(blockDir + "/dev", "8:" + std::to_string(16 * blocks_++) + "\n");
    link("block/" + blockName, "../" + blockDir);
}

}  // namespace vantrel::linuxdev::test
