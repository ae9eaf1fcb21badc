#pragma once
// Runs the main window headless on a bus of the test's choosing and reads
// back what a user would see: the list, the menus, the status text and every
// modal box, which the harness answers with OK (file dialogs: with the names
// the test gave, or Cancel).

#include "app/Unit1.h"
#include "app/Unit4.h"
#include "platform/drive_bus.h"
#include "platform/sim/sim_bus.h"
#include "qt_print.h"
#include "vcl/modal.h"

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Reaches the main window's private state, as only tests may.
struct TForm1Inspector {
    static BYTE* smartDrives(TForm1& f) { return f.smartDrives; }
    static BYTE& currentDrive(TForm1& f) { return f.currentDrive; }
    static int& smartMenuCount(TForm1& f) { return f.smartMenuCount; }
    static int& ideDiskCount(TForm1& f) { return f.ideDiskCount; }
    static bool& smartShown(TForm1& f) { return f.smartShown; }
    static int& viewMode(TForm1& f) { return f.viewMode; }
    static bool& busy(TForm1& f) { return f.busy; }
    static bool isWin9x(TForm1& f) { return f.isWin9x; }
    static bool driveStringsRead(TForm1& f) { return f.driveStringsRead; }
    static void ListIdeDisks(TForm1& f) { f.ListIdeDisks(); }
    static void ShowSmartInfo(TForm1& f, BYTE drive) { f.ShowSmartInfo(drive); }
    static void StartVolumeScan(TForm1& f) { f.StartVolumeScan(); }
    static TVolThread* volThread(TForm1& f) { return f.volThread; }
    static DWORD driveStringsLen(TForm1& f) { return f.driveStringsLen; }
    static const std::vector<char>& driveStrings(TForm1& f) { return f.driveStrings; }
};

namespace vantrel::testing {

using Row = std::vector<std::string>;  // caption, then the subitems

// Runs the program's own start-up on an application object of its own, so
// every form start-up creates exists, in its order.
class AppHarness {
public:
    // `opener` null: the program's own default bus (the real drives).
    explicit AppHarness(platform::BusOpener opener, DWORD platformId = VER_PLATFORM_WIN32_NT);
    explicit AppHarness(std::shared_ptr<sim::SimBus> bus, DWORD platformId = VER_PLATFORM_WIN32_NT);
    ~AppHarness();

    // A sample bus from the repository's samples/ folder.
    static std::shared_ptr<sim::SimBus> sample(const std::string& name);

    // Frees the forms now, as closing the program does.
    void destroyForm();
    TForm1& form() { return *form_; }
    sim::SimBus& bus() { return *bus_; }

    std::vector<std::string> columns() const;
    std::vector<int> columnWidths() const;
    std::vector<Row> rows() const;
    // Any list's rows as rows() reads the main one: caption, then subitems.
    static std::vector<Row> rowsOf(const vcl::TListView& list);
    // The texts the list widget displays, cell by cell.
    std::vector<std::vector<QString>> shownRows() const;
    std::vector<int> images() const;
    std::string status() const;
    static std::vector<std::string> captions(const vcl::TMenuItem& menu);
    std::vector<std::string> popDisksCaptions() const;
    std::vector<std::string> smartsCaptions() const;

    // Types a key on the main window as a user does: the window shown and
    // active, the key routed by Qt, shortcuts included.
    void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    const std::vector<vcl::ModalRequest>& modals() const { return modals_; }
    void clearModals() { modals_.clear(); }

    // The names the next file dialogs are answered with, in order, as typed
    // by a user; a file dialog with none left is cancelled.
    void answerFileDialog(std::string name) { fileAnswers_.push_back(std::move(name)); }

private:
    int answer(const vcl::ModalRequest& request);

    std::shared_ptr<sim::SimBus> bus_;
    std::vector<vcl::ModalRequest> modals_;
    std::deque<std::string> fileAnswers_;
    platform::ScopedPlatform platform_;
    vcl::ScopedModalHandler modalHandler_;
    std::unique_ptr<vcl::TApplication> application_;
    TForm1* form_ = nullptr;
};

// The requests that reached the bus's drives, in order, as traces name them:
// "<position> <request>" ("0 check-power"); opens, maps and closes left out.
std::vector<std::string> commandsSent(const sim::SimBus& bus);

// Processes the window's events until `done` holds or `timeoutMs` has passed;
// returns whether it holds.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Waits until every volume-scan worker has ended and been freed.
bool waitForWorkers(int timeoutMs = 5000);

}  // namespace vantrel::testing
