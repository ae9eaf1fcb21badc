#include "platform/linux/kept_bus.h"
#include "reader/privileges.h"
#include "reader/request_filter.h"
#include "reader/server.h"

#include "drive/commands.h"
#include "platform/linux/reader/io.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace vantrel::reader {
namespace {

using drive::DriveRequest;

CommandRequest programRequest(DriveRequest request, BYTE drive, BYTE identify = ata::IDENTIFY_DEVICE)
{
    CommandRequest r;
    r.controlCode = drive::requestSpec(request).controlCode;
    drive::buildCommandBlock(r.block, request, drive, identify);
    return r;
}

// A reading reader passes every request but those that start or stop a test;
// a self-test reader those too, to its own drive.
TEST(ReaderProtocol, AcceptsEveryRequestTheProgramBuilds)
{
    const ReaderRole selfTestAt7{true, 7};
    for (const auto& entry : drive::kRequestTable)
        for (BYTE drive = 0; drive < ata::MAX_DRIVE_POSITIONS; ++drive)
            for (BYTE identify : {ata::IDENTIFY_DEVICE, ata::IDENTIFY_PACKET_DEVICE}) {
                const CommandRequest r = programRequest(entry.request, drive, identify);
                SCOPED_TRACE(testing::Message() << "request " << int(entry.request) << " drive " << int(drive));
                const bool changes = drive::changesDriveState(entry.request);
                EXPECT_EQ(isProgramRequest(r), !changes);
                EXPECT_EQ(isProgramRequest(decodeCommand(encodeCommand(r))), !changes);
                EXPECT_EQ(isProgramRequest(r, selfTestAt7), !changes || drive == 7);
            }
}

TEST(ReaderProtocol, RoleFromArguments)
{
    struct Case {
        std::vector<std::string_view> arguments;
        std::optional<int> selfTestAt;  // -1: a reading reader
    };
    const Case cases[] = {
        {{"--read"}, -1},
        {{"--self-test", "0"}, 0},
        {{"--self-test", "31"}, 31},
        // Anything else: the reader does not start.
        {{}, {}},
        {{"--read", "3"}, {}},
        {{"--self-test"}, {}},
        {{"--self-test", "32"}, {}},
        {{"--self-test", "-1"}, {}},
        {{"--self-test", "07"}, {}},
        {{"--self-test", "3x"}, {}},
        {{"--self-test", ""}, {}},
        {{"--self-test", "3", "4"}, {}},
        {{"--self-test=3"}, {}},
        {{"--READ"}, {}},
        {{"read"}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (auto a : c.arguments)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        const auto role = roleFromArguments(c.arguments);
        ASSERT_EQ(role.has_value(), c.selfTestAt.has_value());
        if (role) {
            EXPECT_EQ(role->selfTest, *c.selfTestAt >= 0);
            if (role->selfTest) {
                EXPECT_EQ(role->position, *c.selfTestAt);
            }
        }
    }
}

TEST(ReaderProtocol, RefusesAnythingElse)
{
    struct Case {
        const char* what;
        CommandRequest request;
    };
    auto changed = [](DriveRequest base, BYTE drive, auto change) {
        CommandRequest r = programRequest(base, drive);
        change(r);
        return r;
    };
    const Case cases[] = {
        {"SMART DISABLE OPERATIONS", changed(DriveRequest::EnableSmart, 0, [](auto& r) { r.block.irDriveRegs.bFeaturesReg = 0xD9; })},
        {"SMART EXECUTE OFF-LINE", changed(DriveRequest::EnableSmart, 0, [](auto& r) { r.block.irDriveRegs.bFeaturesReg = 0xD4; })},
        {"SMART WRITE LOG", changed(DriveRequest::ReadData, 1, [](auto& r) { r.block.irDriveRegs.bFeaturesReg = 0xD6; })},
        {"WRITE DMA", changed(DriveRequest::ReadData, 0, [](auto& r) { r.block.irDriveRegs.bCommandReg = 0xCA; })},
        {"SECURITY ERASE UNIT", changed(DriveRequest::EnableSmart, 0, [](auto& r) { r.block.irDriveRegs.bCommandReg = 0xF4; })},
        {"position 32", changed(DriveRequest::ReadData, 0, [](auto& r) { r.block.bDriveNumber = 32; })},
        {"CHECK POWER MODE with data", changed(DriveRequest::CheckPowerMode, 0, [](auto& r) { r.controlCode = SMART_RCV_DRIVE_DATA; })},
        {"RETURN STATUS, other signature", changed(DriveRequest::ReturnStatus, 5, [](auto& r) { r.block.irDriveRegs.bCylLowReg = 0xF4; })},
        {"position 255", changed(DriveRequest::Identify, 3, [](auto& r) { r.block.bDriveNumber = 0xFF; })},
        {"slave bit on a master", changed(DriveRequest::ReadData, 0, [](auto& r) { r.block.irDriveRegs.bDriveHeadReg = 0xB0; })},
        {"other sector count", changed(DriveRequest::ReadThresholds, 2, [](auto& r) { r.block.irDriveRegs.bSectorCountReg = 8; })},
        {"no SMART signature", changed(DriveRequest::ReadData, 2, [](auto& r) { r.block.irDriveRegs.bCylHighReg = 0; })},
        {"data size on a non-data request", changed(DriveRequest::EnableSmart, 1, [](auto& r) { r.block.cBufferSize = 512; })},
        {"other data size", changed(DriveRequest::Identify, 1, [](auto& r) { r.block.cBufferSize = 4096; })},
        {"reserved byte set", changed(DriveRequest::ReadData, 3, [](auto& r) { r.block.bReserved[1] = 1; })},
        {"reserved word set", changed(DriveRequest::ReadData, 3, [](auto& r) { r.block.dwReserved[3] = 1; })},
        {"ENABLE as a data request", changed(DriveRequest::EnableSmart, 0, [](auto& r) { r.controlCode = SMART_RCV_DRIVE_DATA; })},
        {"READ DATA without data", changed(DriveRequest::ReadData, 0, [](auto& r) { r.controlCode = SMART_SEND_DRIVE_COMMAND; })},
        {"GET VERSION code", changed(DriveRequest::ReadData, 0, [](auto& r) { r.controlCode = SMART_GET_VERSION; })},
        {"unknown code", changed(DriveRequest::ReadData, 0, [](auto& r) { r.controlCode = 0x0004D004; })},
        // SMART READ LOG of other logs, or more than one sector.
        {"READ LOG 00h (directory)", changed(DriveRequest::ReadSelfTestLog, 0, [](auto& r) { r.block.irDriveRegs.bSectorNumberReg = 0x00; })},
        {"READ LOG 02h (comprehensive)", changed(DriveRequest::ReadErrorLog, 0, [](auto& r) { r.block.irDriveRegs.bSectorNumberReg = 0x02; })},
        {"READ LOG 80h (host vendor)", changed(DriveRequest::ReadErrorLog, 0, [](auto& r) { r.block.irDriveRegs.bSectorNumberReg = 0x80; })},
        {"READ LOG two sectors", changed(DriveRequest::ReadSelfTestLog, 0, [](auto& r) { r.block.irDriveRegs.bSectorCountReg = 2; })},
        {"READ LOG without data", changed(DriveRequest::ReadSelfTestLog, 0, [](auto& r) { r.controlCode = SMART_SEND_DRIVE_COMMAND; })},
        {"READ LOG as WRITE LOG", changed(DriveRequest::ReadSelfTestLog, 0, [](auto& r) { r.block.irDriveRegs.bFeaturesReg = 0xD6; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(isProgramRequest(c.request));
        EXPECT_FALSE(isProgramRequest(c.request, ReaderRole{true, c.request.block.bDriveNumber}));
    }
}

// What even a self-test reader refuses: the tests a drive runs captive or
// that the program never starts, a test to another drive, and every test
// from a reading reader.
TEST(ReaderProtocol, SelfTestRequestsOnlyFromTheSelfTestReaderToItsDrive)
{
    auto test = [](DriveRequest base, BYTE drive, BYTE lbaLow) {
        CommandRequest r = programRequest(base, drive);
        r.block.irDriveRegs.bSectorNumberReg = lbaLow;
        return r;
    };
    struct Case {
        const char* what;
        CommandRequest request;
        std::optional<ReaderRole> passesFor;  // none: refused by every reader
    };
    const ReaderRole at2{true, 2};
    const Case cases[] = {
        {"short, to its drive", programRequest(DriveRequest::StartShortSelfTest, 2), at2},
        {"extended, to its drive", programRequest(DriveRequest::StartExtendedSelfTest, 2), at2},
        {"conveyance, to its drive", programRequest(DriveRequest::StartConveyanceSelfTest, 2), at2},
        {"abort, to its drive", programRequest(DriveRequest::AbortSelfTest, 2), at2},
        {"off-line data collection 00h", test(DriveRequest::StartShortSelfTest, 2, 0x00), {}},
        {"selective 04h", test(DriveRequest::StartShortSelfTest, 2, 0x04), {}},
        {"captive short 81h", test(DriveRequest::StartShortSelfTest, 2, 0x81), {}},
        {"captive extended 82h", test(DriveRequest::StartExtendedSelfTest, 2, 0x82), {}},
        {"captive conveyance 83h", test(DriveRequest::StartConveyanceSelfTest, 2, 0x83), {}},
        {"captive selective 84h", test(DriveRequest::StartShortSelfTest, 2, 0x84), {}},
        {"short with a sector count", [] {
             CommandRequest r = programRequest(DriveRequest::StartShortSelfTest, 2);
             r.block.irDriveRegs.bSectorCountReg = 1;
             return r;
         }(), {}},
        {"short as a data request", [] {
             CommandRequest r = programRequest(DriveRequest::StartShortSelfTest, 2);
             r.controlCode = SMART_RCV_DRIVE_DATA;
             return r;
         }(), {}},
    };
    const ReaderRole reading{};
    const ReaderRole at3{true, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(isProgramRequest(c.request, reading));
        EXPECT_FALSE(isProgramRequest(c.request, at3)) << "another drive's reader";
        EXPECT_EQ(isProgramRequest(c.request, at2), c.passesFor.has_value());
    }
}

// A bus that records what reaches it.
struct RecordingBus : platform::DriveBus {
    explicit RecordingBus(std::vector<std::string>& log) : log_(log) {}
    bool getVersion(GETVERSIONINPARAMS& version) override
    {
        log_.push_back("version");
        version.bIDEDeviceMap = 0x05;
        return true;
    }
    bool sendCommand(DWORD, const SENDCMDINPARAMS& command, std::span<BYTE> data) override
    {
        log_.push_back("command " + std::to_string(command.irDriveRegs.bCommandReg));
        std::fill(data.begin(), data.end(), BYTE{0x5A});
        return true;
    }
    std::vector<std::string>& log_;
};

// Runs the server on one end of a socket pair; the test speaks on the other.
class ReaderServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        server_ = std::thread([this] {
            end_ = serve(fds_[1], fds_[1], [this] {
                log_.push_back("open");
                return std::make_unique<RecordingBus>(log_);
            }, frameTimeoutMs_, role_);
            ::shutdown(fds_[1], SHUT_RDWR);
        });
    }
    void TearDown() override
    {
        ::shutdown(fds_[0], SHUT_WR);
        server_.join();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }

    void send(std::span<const std::uint8_t> bytes) { ASSERT_EQ(writeFull(fds_[0], bytes), IoResult::Done); }
    void sendRequest(Kind kind, std::span<const std::uint8_t> body = {})
    {
        send(requestHeader(kind));
        send(body);
    }
    // The next response's status and body; nullopt when the server closed.
    std::optional<Status> receive(Kind kind, std::vector<std::uint8_t>* body = nullptr)
    {
        std::array<std::uint8_t, kHeaderSize> head{};
        if (readFull(fds_[0], head, 5000) != IoResult::Done)
            return std::nullopt;
        const auto parsed = parseResponseHeader(head);
        EXPECT_TRUE(parsed && parsed->kind == kind);
        std::vector<std::uint8_t> rest(responseBodySize(kind));
        EXPECT_EQ(readFull(fds_[0], rest, 5000), IoResult::Done);
        if (body)
            *body = rest;
        return parsed ? std::optional(parsed->status) : std::nullopt;
    }
    void finishServing()
    {
        ::shutdown(fds_[0], SHUT_WR);
        server_.join();
        server_ = std::thread([] {});
    }

    int fds_[2]{};
    int frameTimeoutMs_ = kFrameTimeoutMs;
    ReaderRole role_{};
    std::thread server_;
    std::vector<std::string> log_;
    ServeEnd end_ = ServeEnd::InputClosed;
};

TEST_F(ReaderServer, ServesTheProgramsRequestsAndEndsWhenInputCloses)
{
    std::vector<std::uint8_t> body;
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open, &body), Status::Ok);
    EXPECT_EQ(body[0], 1);      // the open's GET VERSION succeeded
    EXPECT_EQ(body[1 + 3], 0x05);  // and its bIDEDeviceMap
    sendRequest(Kind::Version);
    EXPECT_EQ(receive(Kind::Version, &body), Status::Ok);
    EXPECT_EQ(body[3], 0x05);  // bIDEDeviceMap
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::ReadData, 2)));
    EXPECT_EQ(receive(Kind::Command, &body), Status::Ok);
    EXPECT_EQ(body[511], 0x5A);
    sendRequest(Kind::Close);
    EXPECT_EQ(receive(Kind::Close), Status::Ok);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::InputClosed);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "version", "version", "command 176"}));
}

TEST_F(ReaderServer, RefusedCommandsNeverReachTheBus)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    CommandRequest erase = programRequest(DriveRequest::EnableSmart, 0);
    erase.block.irDriveRegs.bCommandReg = 0xF4;
    std::vector<std::uint8_t> body;
    sendRequest(Kind::Command, encodeCommand(erase));
    EXPECT_EQ(receive(Kind::Command, &body), Status::Refused);
    EXPECT_EQ(std::count(body.begin(), body.end(), 0), 512);
    // A well-formed request for a position the open found no drive at.
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::ReadData, 1)));
    EXPECT_EQ(receive(Kind::Command), Status::Refused);
    // Serving goes on after a refused command: the stream is still in step.
    sendRequest(Kind::Version);
    EXPECT_EQ(receive(Kind::Version), Status::Ok);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "version", "version"}));
}

// A reading reader sends no test; the self-test reader sends it to its drive.
TEST_F(ReaderServer, SelfTestsNeverReachTheBusOfAReadingReader)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::StartShortSelfTest, 2)));
    EXPECT_EQ(receive(Kind::Command), Status::Refused);
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::ReadSelfTestLog, 2)));
    EXPECT_EQ(receive(Kind::Command), Status::Ok);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "version", "command 176"}));
}

class SelfTestReaderServer : public ReaderServer {
protected:
    SelfTestReaderServer() { role_ = ReaderRole{true, 2}; }
};

TEST_F(SelfTestReaderServer, SendsTestsToItsDriveOnly)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::StartExtendedSelfTest, 0)));
    EXPECT_EQ(receive(Kind::Command), Status::Refused);
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::AbortSelfTest, 2)));
    EXPECT_EQ(receive(Kind::Command), Status::Ok);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "version", "command 176"}));
}

TEST_F(ReaderServer, CommandsBeforeOpenFail)
{
    sendRequest(Kind::Command, encodeCommand(programRequest(DriveRequest::Identify, 0)));
    EXPECT_EQ(receive(Kind::Command), Status::Failed);
    sendRequest(Kind::Version);
    EXPECT_EQ(receive(Kind::Version), Status::Failed);
    EXPECT_TRUE(log_.empty());
}

TEST_F(ReaderServer, BrokenFramesEndServing)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::optional<Status> answer;  // for an Open header, when one comes
    };
    auto header = [](std::initializer_list<std::uint8_t> bytes) { return std::vector<std::uint8_t>(bytes); };
    const Case cases[] = {
        {"other protocol version", header({'V', 'T', 'R', 'D', 2, 1, 0, 0}), std::nullopt},
        {"other magic", header({'X', 'T', 'R', 'D', 1, 1, 0, 0}), std::nullopt},
        {"unknown kind", header({'V', 'T', 'R', 'D', 1, 9, 0, 0}), std::nullopt},
        {"status byte in a request", header({'V', 'T', 'R', 'D', 1, 1, 1, 0}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        log_.clear();
        SetUp();
        send(c.bytes);
        std::array<std::uint8_t, kHeaderSize> head{};
        // Nothing answers a header it cannot read; the server just ends.
        EXPECT_EQ(readFull(fds_[0], head, 5000), IoResult::Closed);
        finishServing();
        EXPECT_EQ(end_, ServeEnd::ProtocolFault);
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(ReaderServer, TruncatedCommandIsRefusedAndEndsServing)
{
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    const auto body = encodeCommand(programRequest(DriveRequest::ReadData, 0));
    send(requestHeader(Kind::Command));
    send(std::span(body).first(10));
    ::shutdown(fds_[0], SHUT_WR);
    EXPECT_EQ(receive(Kind::Command), Status::Refused);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::ProtocolFault);
    EXPECT_EQ(log_, (std::vector<std::string>{"open", "version"}));
}

TEST_F(ReaderServer, BytesAfterAFrameAreReadAsTheNextFrame)
{
    // An over-long frame: a whole Open followed by stray bytes.
    const auto open = requestHeader(Kind::Open);
    std::vector<std::uint8_t> bytes(open.begin(), open.end());
    bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0});
    send(bytes);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    std::array<std::uint8_t, kHeaderSize> head{};
    EXPECT_EQ(readFull(fds_[0], head, 5000), IoResult::Closed);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::ProtocolFault);
}

// A frame that has begun must be whole in time, or a silent peer would hold
// the privileged reader for ever. The test's end stays open throughout, so
// only the reader's own deadline can end serving.
TEST_F(ReaderServer, HalfAFrameThenSilenceEndsServingInBoundedTime)
{
    const auto open = requestHeader(Kind::Open);
    const auto command = requestHeader(Kind::Command);
    const auto body = encodeCommand(programRequest(DriveRequest::ReadData, 0));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool answered;  // a known kind is refused before serving ends
    };
    std::vector<std::uint8_t> commandAndHalfBody(command.begin(), command.end());
    commandAndHalfBody.insert(commandAndHalfBody.end(), body.begin(), body.begin() + body.size() / 2);
    const Case cases[] = {
        {"one byte of a header", {open[0]}, false},
        {"half a header", {open.begin(), open.begin() + 4}, false},
        {"a command header and half its body", commandAndHalfBody, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        log_.clear();
        frameTimeoutMs_ = 300;
        SetUp();
        send(c.bytes);
        if (c.answered) {
            EXPECT_EQ(receive(Kind::Command), Status::Refused);
        }
        std::array<std::uint8_t, kHeaderSize> head{};
        EXPECT_EQ(readFull(fds_[0], head, 10'000), IoResult::Closed);
        finishServing();
        EXPECT_EQ(end_, ServeEnd::FrameTimedOut);
        EXPECT_TRUE(log_.empty());
    }
}

TEST_F(ReaderServer, WaitingBetweenFramesHasNoBound)
{
    TearDown();
    frameTimeoutMs_ = 100;
    SetUp();
    sendRequest(Kind::Open);
    EXPECT_EQ(receive(Kind::Open), Status::Ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    sendRequest(Kind::Version);
    EXPECT_EQ(receive(Kind::Version), Status::Ok);
    finishServing();
    EXPECT_EQ(end_, ServeEnd::InputClosed);
}

// The reader keeps its bus while the kernel announces no device change.
TEST(KeptBus, ReopensOnlyWhenDevicesMayHaveChanged)
{
    const std::string seqnum = ::testing::TempDir() + "/uevent_seqnum";
    std::vector<std::string> log;
    int opens = 0;
    bool openFails = false;
    linuxdev::KeptBus kept([&]() -> std::unique_ptr<platform::DriveBus> {
        ++opens;
        if (openFails)
            return nullptr;
        return std::make_unique<RecordingBus>(log);
    }, seqnum);

    struct Step {
        const char* what;
        std::optional<std::string> seqnum;  // nullopt: no such file
        bool openFails;
        int opensAfter;
        bool gotBus;
    };
    const Step steps[] = {
        {"no sequence number: open", std::nullopt, false, 1, true},
        {"still none: open again", std::nullopt, false, 2, true},
        {"a sequence number appears", "100", false, 3, true},
        {"unchanged: kept", "100", false, 3, true},
        {"a device came or went", "101", false, 4, true},
        {"changed, and the open fails", "102", true, 5, false},
        {"a failed open is not kept", "102", false, 6, true},
        {"then kept again", "102", false, 6, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.seqnum)
            std::ofstream(seqnum) << *step.seqnum << "\n";
        else
            std::remove(seqnum.c_str());
        openFails = step.openFails;
        auto bus = kept.open();
        EXPECT_EQ(opens, step.opensAfter);
        EXPECT_EQ(bus != nullptr, step.gotBus);
    }
    std::remove(seqnum.c_str());
}

}  // namespace
}  // namespace vantrel::reader

namespace vantrel::reader {
namespace {

std::uint64_t effectiveCapabilities()
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return ~0ull;
    return data[0].effective | static_cast<std::uint64_t>(data[1].effective) << 32;
}

// Runs `body` in a child, whose capabilities may change freely; its result
// comes back as the exit status.
bool inChild(bool (*body)())
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReaderPrivileges, SysAdminOnlyWithNvmeControllers)
{
    EXPECT_EQ(keptCapabilities(false), 1ull << CAP_SYS_RAWIO);
    EXPECT_EQ(keptCapabilities(true), (1ull << CAP_SYS_RAWIO) | (1ull << CAP_SYS_ADMIN));
    // Dropping everything is allowed to anyone, and sticks.
    EXPECT_TRUE(inChild([] {
        return keepOnly(0) && effectiveCapabilities() == 0 && ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
    }));
    if (effectiveCapabilities() != ~0ull
        && (effectiveCapabilities() & keptCapabilities(true)) == keptCapabilities(true)) {
        // As root: exactly the kept ones stay.
        EXPECT_TRUE(inChild([] {
            return keepOnly(keptCapabilities(true)) && effectiveCapabilities() == keptCapabilities(true);
        }));
        EXPECT_TRUE(inChild([] {
            return keepOnly(keptCapabilities(false)) && effectiveCapabilities() == keptCapabilities(false);
        }));
    }
}

}  // namespace
}  // namespace vantrel::reader
