#pragma once
// The Win32 boundary the program is written against. On Windows this is
// <windows.h>; elsewhere these are our own definitions of the same names,
// written from the documented layouts, and the calls are implemented by the
// platform library (see win32.cpp).

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = int;
using CHAR = char;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using HANDLE = void*;
using LPVOID = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPDWORD = DWORD*;
using ULONGLONG = std::uint64_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

// CreateFileA
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD OPEN_EXISTING = 3;

// Device control codes are built from device type, function, method and access.
constexpr DWORD CTL_CODE(DWORD deviceType, DWORD function, DWORD method, DWORD access)
{
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
constexpr DWORD IOCTL_DISK_BASE = 0x00000007u;
constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_READ_ACCESS = 0x0001;
constexpr DWORD FILE_WRITE_ACCESS = 0x0002;

constexpr DWORD SMART_GET_VERSION = 0x00074080u;
constexpr DWORD SMART_SEND_DRIVE_COMMAND = 0x0007C084u;
constexpr DWORD SMART_RCV_DRIVE_DATA = 0x0007C088u;
static_assert(SMART_GET_VERSION == CTL_CODE(IOCTL_DISK_BASE, 0x0020, METHOD_BUFFERED, FILE_READ_ACCESS));
static_assert(SMART_SEND_DRIVE_COMMAND
              == CTL_CODE(IOCTL_DISK_BASE, 0x0021, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS));
static_assert(SMART_RCV_DRIVE_DATA
              == CTL_CODE(IOCTL_DISK_BASE, 0x0022, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS));

// GetVersionExA
constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// GETVERSIONINPARAMS.fCapabilities: the commands a SMART driver takes.
constexpr DWORD CAP_ATA_ID_CMD = 0x1;
constexpr DWORD CAP_ATAPI_ID_CMD = 0x2;
constexpr DWORD CAP_SMART_CMD = 0x4;

#pragma pack(push, 1)

struct GETVERSIONINPARAMS {
    BYTE bVersion;
    BYTE bRevision;
    BYTE bReserved;
    BYTE bIDEDeviceMap;
    DWORD fCapabilities;
    DWORD dwReserved[4];
};
static_assert(sizeof(GETVERSIONINPARAMS) == 24);

struct IDEREGS {
    BYTE bFeaturesReg;
    BYTE bSectorCountReg;
    BYTE bSectorNumberReg;
    BYTE bCylLowReg;
    BYTE bCylHighReg;
    BYTE bDriveHeadReg;
    BYTE bCommandReg;
    BYTE bReserved;
};
static_assert(sizeof(IDEREGS) == 8);

struct SENDCMDINPARAMS {
    DWORD cBufferSize;
    IDEREGS irDriveRegs;
    BYTE bDriveNumber;
    BYTE bReserved[3];
    DWORD dwReserved[4];
    BYTE bBuffer[1];
};
static_assert(sizeof(SENDCMDINPARAMS) == 33);
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == 12);

struct DRIVERSTATUS {
    BYTE bDriverError;
    BYTE bIDEError;
    BYTE bReserved[2];
    DWORD dwReserved[2];
};
static_assert(sizeof(DRIVERSTATUS) == 12);

struct SENDCMDOUTPARAMS {
    DWORD cBufferSize;
    DRIVERSTATUS DriverStatus;
    BYTE bBuffer[1];
};
static_assert(sizeof(SENDCMDOUTPARAMS) == 17);

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};
static_assert(sizeof(ULARGE_INTEGER) == 8);

#pragma pack(pop)

// GetDriveTypeA
constexpr UINT DRIVE_UNKNOWN = 0;
constexpr UINT DRIVE_NO_ROOT_DIR = 1;
constexpr UINT DRIVE_REMOVABLE = 2;
constexpr UINT DRIVE_FIXED = 3;
constexpr UINT DRIVE_REMOTE = 4;
constexpr UINT DRIVE_CDROM = 5;
constexpr UINT DRIVE_RAMDISK = 6;

// GetVolumeInformationA file-system flags
constexpr DWORD FS_VOL_IS_COMPRESSED = 0x00008000u;
constexpr DWORD FILE_READ_ONLY_VOLUME = 0x00080000u;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPVOID securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned, LPVOID overlapped);
BOOL CloseHandle(HANDLE object);
BOOL GetVersionExA(OSVERSIONINFOA* versionInformation);

DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer);
BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeNameBuffer, DWORD volumeNameSize,
                           LPDWORD volumeSerialNumber, LPDWORD maximumComponentLength, LPDWORD fileSystemFlags,
                           LPSTR fileSystemNameBuffer, DWORD fileSystemNameSize);
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes);
UINT GetDriveTypeA(LPCSTR rootPathName);

#endif
