#pragma once
// What a drive says of its own health beside its rows: its assessment
// (SMART RETURN STATUS) and its self-test and error logs. The verdict on a
// whole drive is reading/judgement.h's.

#include "drive/error_log.h"
#include "drive/nvme_health.h"
#include "drive/self_tests.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"
#include "platform/drive_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::drive {

// SMART RETURN STATUS: F4h/2Ch in LBA mid/high means a threshold is
// exceeded, the signature 4Fh/C2h that none is. Anything else, or no
// answer, is unknown and never makes a drive fail.
enum class Assessment { Unknown, ThresholdsKept, ThresholdsExceeded };
Assessment assessmentFrom(const platform::AtaRegisters& returned);

// Why a drive is not fine: a marked row, or the drive's own word.
struct HealthReason {
    Verdict verdict = Verdict::Fine;
    std::string name;     // the row's name; empty for the drive's own word
    std::string because;  // the row verdict's fragment, or the drive's sentence
};

constexpr const char* kThresholdsExceeded = "the drive reports that its thresholds are exceeded";

// The drive's own logs, where they were read: a failed self-test that still
// counts makes the drive fail; logged errors on unreadable or missing sectors
// (UNC, IDNF) make it a warning. Aborted commands (ABRT) alone, which healthy
// drives log too, do not.
struct DriveLogs {
    std::optional<SelfTestLog> selfTests;
    std::optional<ErrorLog> errors;
};

// "the last self-test failed: read failure, first error at LBA 1234"
std::string selfTestFailureReason(const SelfTestEntry& failed);
// "the drive logged 7 errors, 2 of them unreadable sectors"
std::string errorLogReason(const ErrorLog& log);
// What the drive's own logs hold against it, without a row name: a failed
// self-test no newer extended test has cleared (failing), unreadable sectors
// in the error log (warning).
std::vector<HealthReason> logReasons(const DriveLogs& logs);
}  // namespace vantrel::drive
