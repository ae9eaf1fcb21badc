// vantrel-drive-reader: reads the health data of the drives for a program
// that runs without privilege. Started through pkexec, it speaks the reader
// protocol on its standard input and output, finds the drives itself, carries
// out only the requests the program sends, and ends when its input closes.

#include "platform/linux/ata_bus.h"
#include "reader/confine.h"
#include "reader/kept_bus.h"
#include "reader/server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Keeps CAP_SYS_RAWIO, which ATA pass-through needs, and nothing else; the
// drive nodes belong to root, so root's ownership opens them.
bool keepOnlyRawIo()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    const unsigned index = CAP_TO_INDEX(CAP_SYS_RAWIO);
    data[index].effective = data[index].permitted = CAP_TO_MASK(CAP_SYS_RAWIO);
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

int main()
{
    // Nothing from the caller counts but the frames.
    ::clearenv();
    std::signal(SIGPIPE, SIG_IGN);
    if (!keepOnlyRawIo() || !vantrel::reader::confineReader())
        ::_exit(1);  // perhaps half confined: no exit handlers either
    vantrel::reader::KeptBus bus([] { return vantrel::linuxata::openAtaBus(); }, "/sys/kernel/uevent_seqnum");
    const auto end = vantrel::reader::serve(STDIN_FILENO, STDOUT_FILENO, [&] { return bus.open(); });
    // Straight out: the filter allows no more than serving needs, and
    // LeakSanitizer's check at exit (in the sanitizer build) needs far more.
    std::fflush(stderr);
    ::_exit(end == vantrel::reader::ServeEnd::InputClosed ? 0 : 1);
}
