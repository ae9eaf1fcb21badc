/*
 * Turns a drive's own reports into verdicts and sentences: the registers a SMART RETURN STATUS
 * leaves become an Assessment, the self-test and error logs become HealthReasons. logReasons
 * decides what counts and lets the two text functions word it.
 */
#include "drive/drive_health.h"

#include "platform/ata.h"

namespace vantrel::drive {

Assessment assessmentFrom(const platform::AtaRegisters& returned)
{
    // Both registers must match; one of a pair alone ends as Unknown.
    if (returned.lbaMid == ata::SMART_EXCEEDED_CYL_LOW && returned.lbaHigh == ata::SMART_EXCEEDED_CYL_HIGH)
        return Assessment::ThresholdsExceeded;
    if (returned.lbaMid == ata::SMART_CYL_LOW && returned.lbaHigh == ata::SMART_CYL_HIGH)
        return Assessment::ThresholdsKept;
    return Assessment::Unknown;
}

std::string selfTestFailureReason(const SelfTestEntry& failed)
{
    std::string reason = "the last self-test failed: " + selfTestFailureText(failed.status.status);
    if (const auto lba = failed.errorLba())
        reason += ", first error at LBA " + std::to_string(*lba);
    return reason;
}

std::string errorLogReason(const ErrorLog& log)
{
    return "the drive logged " + std::to_string(log.errorCount) + (log.errorCount == 1 ? " error, " : " errors, ") +
           std::to_string(log.unreadableEntries()) + " of them unreadable sectors";
}

std::vector<HealthReason> logReasons(const DriveLogs& logs)
{
    std::vector<HealthReason> reasons;
    if (logs.selfTests)
        if (const auto failed = countingSelfTestFailure(*logs.selfTests))
            reasons.push_back({Verdict::Failing, {}, selfTestFailureReason(*failed)});
    // Judged by the kept entries, not by errorCount: 300 logged errors whose kept ones are all
    // ABRT give no reason.
    if (logs.errors && logs.errors->unreadableEntries() > 0)
        reasons.push_back({Verdict::Warning, {}, errorLogReason(*logs.errors)});
    return reasons;
}

}  // namespace vantrel::drive
