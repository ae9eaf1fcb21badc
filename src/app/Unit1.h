#pragma once
// The main window: tool bar, menus, the one report list and the status text,
// and the state every command shares.

#include "app/drive_history.h"
#include "drive/commands.h"
#include "drive/identify.h"
#include "drive/self_tests.h"
#include "drive/smart_attributes.h"
#include "drive/verdicts.h"
#include "platform/chosen_drive.h"
#include "platform/drive_request.h"
#include "platform/win32.h"
#include "reading/drive_reading.h"
#include "reading/judgement.h"
#include "vcl/comctrls.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/menus.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

using vcl::TObject;

class TVolThread;

// One column of a table shown in the list.
struct ColumnSpec {
    const char* caption;
    int width;
};

// What a volume scan's steps check on the window's thread before they touch
// the list: a replaced table takes no more of its rows.
struct VolumeScanTicket {
    bool tableOpen = false;
    unsigned tableRevision = 0;  // the list's columns as the opening step left them
};

// What a disk-table row stands for: its drive as the listing read it.
struct DiskRowData {
    vantrel::reading::DriveReading drive;
};

// What a SMART-view row stands for: an ATA attribute by its ID, or an NVMe
// health log field by its row code.
struct AttributeRowData {
    int code = 0;
    bool nvme = false;
    std::string name;  // the Parameter Name without its filler
    bool scsi = false;  // a SCSI disk's value: the history keeps none yet
};

// What the last view command asked for (not what the list shows).
enum TViewMode : int { vmNone = 0, vmDisks = 1, vmVolumes = 2, vmSmart = 3 };

class TForm1 : public vcl::TForm {
public:
    explicit TForm1(vcl::TComponent* owner);

    // Components, as the form description creates them.
    vcl::TImageList* ImageList1;
    vcl::TImageList* imlVerdicts;  // the Status cell's icons of warning and failing rows
    vcl::TToolBar* ToolBar1;
    vcl::TToolButton* btnDisks;
    vcl::TToolButton* btnVolumes;
    vcl::TToolButton* btnSmart;
    vcl::TToolButton* btnOpen;
    vcl::TToolButton* btnSave;
    vcl::TToolButton* btnHelp;
    vcl::TListView* lvwData;
    vcl::TStatusBar* StatusBar1;
    vcl::TPopupMenu* popDisks;
    vcl::TPopupMenu* popDrive;  // context menu of a disk row and of the SMART view
    vcl::TMainMenu* MainMenu1;
    vcl::TMenuItem* File1;
    vcl::TMenuItem* mnuFileCheckSmart;
    vcl::TMenuItem* N1;
    vcl::TMenuItem* SaveSMARTinfo1;
    vcl::TMenuItem* mnuFileSaveAsText;
    vcl::TMenuItem* N2;
    vcl::TMenuItem* mnuFileLoad;
    vcl::TMenuItem* N7;
    vcl::TMenuItem* mnuFileExit;
    vcl::TMenuItem* View1;
    vcl::TMenuItem* mnuViewDisks;
    vcl::TMenuItem* mnuViewVols;
    vcl::TMenuItem* mnuSmarts;
    vcl::TMenuItem* N6;
    vcl::TMenuItem* Refresh1;
    vcl::TMenuItem* mnuHelp;
    vcl::TMenuItem* mnuHelpUsing;
    vcl::TMenuItem* N4;
    vcl::TMenuItem* mnuHelpSendMail;
    vcl::TMenuItem* mnuHelpWebsite;
    vcl::TMenuItem* N5;
    vcl::TMenuItem* mnuHelpAbout;
    vcl::TSaveDialog* SaveDialog1;
    vcl::TOpenDialog* OpenDialog1;

    // Event handlers.
    void FormCreate(TObject* Sender);
    void btnDisksClick(TObject* Sender);
    void mnuViewDisksClick(TObject* Sender);
    void mnuFileCheckSmartClick(TObject* Sender);
    void mnuFileExitClick(TObject* Sender);
    void btnVolumesClick(TObject* Sender);
    void mnuViewVolsClick(TObject* Sender);
    void lvwDataDblClick(TObject* Sender);
    // SMART data files (Unit1Files.cpp).
    void SaveSMARTinfo1Click(TObject* Sender);
    void btnSaveClick(TObject* Sender);
    void mnuFileLoadClick(TObject* Sender);
    void btnOpenClick(TObject* Sender);
    void mnuFileSaveAsTextClick(TObject* Sender);
    // View modes, refresh and help commands (Unit1Shell.cpp).
    void Refresh1Click(TObject* Sender);
    void mnuHelpUsingClick(TObject* Sender);
    void btnHelpClick(TObject* Sender);
    void mnuHelpWebsiteClick(TObject* Sender);
    void mnuHelpSendMailClick(TObject* Sender);
    void mnuHelpAboutClick(TObject* Sender);

    // Bound at run time to the per-drive SMART entries, one per entry position.
    void mnuPopDisks0(TObject* Sender);
    void mnuPopDisks1(TObject* Sender);
    void mnuPopDisks2(TObject* Sender);
    void mnuPopDisks3(TObject* Sender);
    // Entries beyond the fourth (machines with more drives): the entry's Tag.
    void mnuPopDisksMore(TObject* Sender);

    // Self-tests and the drive's logs (Unit1SelfTests.cpp): the context menu
    // is filled for the row or view it opens on.
    void lvwDataContextPopup(TObject* Sender);
    void mnuShortSelfTestClick(TObject* Sender);
    void mnuExtendedSelfTestClick(TObject* Sender);
    void mnuConveyanceSelfTestClick(TObject* Sender);
    void mnuAbortSelfTestClick(TObject* Sender);
    void mnuSelfTestLogClick(TObject* Sender);
    void mnuErrorLogClick(TObject* Sender);
    void mnuDriveStatisticsClick(TObject* Sender);
    // A value's history (Unit1History.cpp): the entry's Tag picks it.
    void mnuHistoryClick(TObject* Sender);

private:
    friend struct TForm1Inspector;  // headless tests read the private state
    friend class TVolThread;        // the scan's steps, run on this window's thread

    // Form description (Unit1Form.cpp).
    void createComponents();
    void createToolBar();
    void createMainMenu();

    bool IsWin9x();

    // Drive command channel (Unit1Channel.cpp).
    HANDLE OpenSmartDevice();
    bool GetSmartVersion(HANDLE channel, GETVERSIONINPARAMS* versionBlock);
    bool EnableSmartOnDrive(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive, SENDCMDOUTPARAMS* resultBlock);
    bool IdentifyDrive(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive, BYTE identifyCommand,
                       vantrel::drive::SectorResultBlock* resultBlock);
    bool ReadAttributeValues(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive,
                             vantrel::drive::SectorResultBlock* resultBlock);
    bool ReadAttributeThresholds(HANDLE channel, SENDCMDINPARAMS* commandBlock, BYTE drive,
                                 vantrel::drive::SectorResultBlock* resultBlock);
    bool sendDriveRequest(HANDLE channel, SENDCMDINPARAMS* commandBlock, vantrel::drive::DriveRequest request,
                          BYTE drive, BYTE identifyCommand, void* resultBlock);

    // Disk listing (Unit1Disks.cpp).
    void ListIdeDisks();
    void AddDiskRow(BYTE* identifySector, BYTE drive, DWORD smartMap, BYTE identifyCommand);
    void SwapBytePairs(char* text, WORD count);
    std::string takeAtaText(const BYTE* identifySector, vantrel::drive::AtaTextField field);
    void addSmartMenuEntries(const std::string& caption, BYTE drive);
    // A disk IDENTIFY did not answer for: asleep without the kernel's copy
    // of its IDENTIFY, or behind a USB enclosure that passes nothing. The
    // row shows what the kernel knows.
    void addKernelRow(HANDLE channel, BYTE drive);
    vcl::TListItem* addDiskCells(const vantrel::reading::DriveReading& drive, bool smartOn);
    // Health at a glance (Unit1Health.cpp): after the listing, every disk
    // with SMART data is read beside the window's events and its row gets
    // the drive's verdict.
    void readDiskHealth(HANDLE channel);
    void showDiskVerdict(vcl::TListItem* row, const vantrel::reading::DriveReading& drive,
                         const vantrel::app::HistoryStore& store);

    // Self-tests and the drive's logs (Unit1SelfTests.cpp).
    struct MenuDrive {
        BYTE drive = 0;
        vantrel::platform::DriveKind kind = vantrel::platform::DriveKind::None;
        bool passesNothing = false;
        // Which drive it is, so that a self-test reaches no other.
        std::uint64_t deviceNumber = 0;
        std::string serial;
    };
    std::optional<MenuDrive> contextDrive() const;
    void fillScsiRows(const vantrel::reading::DriveReading& reading);
    void takeKernelNames(HANDLE channel);
    bool readDriveSector(vantrel::drive::DriveRequest request, BYTE drive, std::span<BYTE, 512> sector);
    void sendSelfTest(vantrel::drive::SelfTestKind kind);
    // A SCSI disk's self-test results (log page 10h), newest first; null when
    // it gives none.
    std::optional<std::vector<vantrel::drive::ScsiSelfTest>> readScsiSelfTests(BYTE drive);
    // The drive read whole, as the listing reads it; null when the device
    // cannot be opened.
    std::optional<vantrel::reading::DriveReading> readDriveNow(BYTE drive, vantrel::platform::DriveKind kind);
    // "Drive statistics...", or why there are none.
    void addStatisticsEntry(const MenuDrive& target);

    // The history store in the window (Unit1History.cpp): the values of the
    // row the context menu opens on, and their entries.
    std::vector<vantrel::app::HistoryValue> historyValues() const;
    void addHistoryEntries();
    void takeSmartIdentity();

    // SMART attribute view (Unit1Smart.cpp).
    void ShowSmartInfo(BYTE drive);
    void FillAttributeRows(const BYTE* dataBlock, const BYTE* thresholdBlock);
    void showSmartEntry(int entry);
    void setAttributeColumns();
    vcl::TListItem* addAttributeRow(vantrel::drive::AttributeCells cells);
    void markRow(vcl::TListItem* row, std::string hint, vantrel::drive::Verdict verdict);

    // SMART data files (Unit1Files.cpp).
    void SaveSmartFile();
    void LoadSmartFile();
    vantrel::drive::AttributeCells attributeCells(int row) const;
    bool writeDataFile(const std::string& path, const std::string& content);
    void reportFileError(const std::string& path, const std::string& failed, const std::string& reason);

    // Volume table (Unit1Volumes.cpp).
    void StartVolumeScan();
    void setVolumeCursors(vcl::TCursor cursor);
    bool isVolumeRow(const vcl::TListItem& row);

    void setStatusText(const std::string& text);
    // Clears the list's columns, then its rows, and adds `columns` in order.
    void setColumns(std::span<const ColumnSpec> columns);

    // Shared state.
    // The window starts zero-filled; the constructor sets the last two flags.
    BYTE smartDrives[vantrel::ata::MAX_DRIVE_POSITIONS]{};
    BYTE currentDrive = 0;
    vantrel::platform::DriveMap driveMap;  // as the last GET VERSION gave it
    bool smartIsNvme = false;  // the SMART view being filled is an NVMe drive's health log
    vantrel::platform::DriveKind smartKind = vantrel::platform::DriveKind::None;  // of the SMART view's drive
    // The drive of the SMART view, as IDENTIFY gives it: the history store's key.
    std::string smartSerial, smartModel;
    std::uint64_t smartDeviceNumber = 0;
    std::vector<vantrel::app::HistoryValue> historyEntries;  // by the entries' Tag
    int smartMenuCount = 0;
    BYTE menuDrive = 0;  // the drive the context menu was opened for
    vantrel::platform::DriveKind menuKind = vantrel::platform::DriveKind::None;
    vantrel::platform::ChosenDrive menuChoice;  // and which drive that is
    std::optional<vantrel::reading::DriveReading> menuReading;  // as last read, for its statistics
    bool menuReadingListed = false;  // taken from the listing, not read when the menu opened
    int ideDiskCount = 0;
    TVolThread* volThread = nullptr;
    bool smartShown = false;
    int viewMode = vmNone;
    bool busy = false;
    // 255 characters hold any list of drive letters; a list of mount points
    // can be longer, and the buffer then grows to hold it whole.
    std::vector<char> driveStrings = std::vector<char>(255);
    bool driveStringsRead = false;
    DWORD driveStringsLen = 0;
    bool isWin9x = false;
    // The newest volume scan, while it runs; its worker holds it weakly, so a
    // scan that was superseded, or whose window has gone, changes nothing.
    std::shared_ptr<VolumeScanTicket> volumeScan;

    // Result blocks that live as long as the window: IDENTIFY (shared by the
    // listing and the SMART view), attribute values and thresholds.
    vantrel::drive::SectorResultBlock identifyResult{};
    vantrel::drive::SectorResultBlock valuesResult{};
    vantrel::drive::SectorResultBlock thresholdsResult{};
};

extern TForm1* Form1;
