/*
 * Starts the real program inside a test, feeds it a chosen drive bus and turns what its main form
 * then holds into plain vectors and strings. Construction installs the platform and modal hooks,
 * runs start-up and keeps a pointer to the form, which the readers, `pressKey` and `form()`
 * dereference until `destroyForm` nulls it. Modal requests come back through `answer`, which logs
 * them and uses up the queued file names. The free functions read a bus log and run the Qt event
 * loop against a deadline.
 */
#include "app_harness.h"

#include "platform/request_names.h"

#include "app/startup.h"
#include "vcl/thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>
#include <QTest>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vantrel::testing {

// The hooks are members built before the body runs, so the bus opener and the modal handler are
// already in place when start-up runs.
AppHarness::AppHarness(platform::BusOpener opener, DWORD platformId)
    : platform_(std::move(opener), platformId),
      modalHandler_([this](const vcl::ModalRequest& request) { return answer(request); })
{
    // Qt needs argc and argv to stay valid as long as the application object lives, hence the
    // static storage.
    static int argc = 1;
    static char name[] = "vantrel";
    static char* argv[] = {name, nullptr};
    application_ = std::make_unique<vcl::TApplication>(argc, argv);
    startUp(VANTREL_BUILD_HELP_FILE);
    form_ = Form1;
}

AppHarness::AppHarness(std::shared_ptr<sim::SimBus> bus, DWORD platformId)
    : AppHarness(bus->opener(), platformId)
{
    // Set only after the delegated constructor has finished start-up. A harness built from an
    // opener leaves it null, so `bus()` must not be called there.
    bus_ = std::move(bus);
}

AppHarness::~AppHarness()
{
    destroyForm();
}

void AppHarness::destroyForm()
{
    application_.reset();  // frees the forms and clears their globals
    form_ = nullptr;
}

int AppHarness::answer(const vcl::ModalRequest& request)
{
    // Logged before the answer is chosen, so cancelled dialogs appear in `modals()` too.
    modals_.push_back(request);
    modals_.back().chosenFileName = nullptr;  // only valid while the dialog is up
    const bool fileDialog =
        request.kind == vcl::ModalRequest::Kind::OpenDialog || request.kind == vcl::ModalRequest::Kind::SaveDialog;
    if (!fileDialog)
        return vcl::IDOK;
    // With "a" and "b" queued, three file dialogs get "a", "b" and then Cancel. A name is removed
    // only when it was delivered.
    if (fileAnswers_.empty() || !request.chosenFileName)
        return vcl::IDCANCEL;
    *request.chosenFileName = fileAnswers_.front();
    fileAnswers_.pop_front();
    return vcl::IDOK;
}

std::shared_ptr<sim::SimBus> AppHarness::sample(const std::string& name)
{
    std::string error;
    auto bus = sim::SimBus::load(std::string(VANTREL_SAMPLES_DIR) + "/" + name, error);
    // A failed load becomes an exception carrying the loader's message, so callers never get a
    // null bus.
    if (!bus)
        throw std::runtime_error(error);
    return bus;
}

void AppHarness::pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QMainWindow* window = form_->window();
    if (!window->isVisible())
        form_->Show();
    window->activateWindow();
    // Qt fires window shortcuts only in the active window. On a timeout the test is marked failed
    // but runs on, and the key is not sent.
    if (!QTest::qWaitForWindowActive(window)) {
        ADD_FAILURE() << "the main window did not become active";
        return;
    }
    QTest::keyClick(window, key, modifiers);
}

std::vector<std::string> AppHarness::columns() const
{
    std::vector<std::string> captions;
    for (int i = 0; i < form_->lvwData->Columns()->Count(); ++i)
        captions.push_back(form_->lvwData->Columns()->Items(i).Caption);
    return captions;
}

std::vector<int> AppHarness::columnWidths() const
{
    std::vector<int> widths;
    for (int i = 0; i < form_->lvwData->Columns()->Count(); ++i)
        widths.push_back(form_->lvwData->Columns()->Items(i).Width);
    return widths;
}

std::vector<Row> AppHarness::rows() const
{
    return rowsOf(*form_->lvwData);
}

// Rows may differ in length: a caption with two subitems gives three entries, one without subitems
// gives one.
std::vector<Row> AppHarness::rowsOf(const vcl::TListView& list)
{
    std::vector<Row> rows;
    const vcl::TListItems* items = list.Items();
    for (int i = 0; i < items->Count(); ++i) {
        const vcl::TListItem* item = items->Item(i);
        Row row{item->Caption()};
        for (int s = 0; s < item->SubItems()->Count(); ++s)
            row.push_back(item->SubItems()->Strings(s));
        rows.push_back(row);
    }
    return rows;
}

// Reads the Qt items rather than the list's own strings as `rows` does. Each row has as many cells
// as the widget has columns, blank ones included.
std::vector<std::vector<QString>> AppHarness::shownRows() const
{
    std::vector<std::vector<QString>> shown;
    for (int i = 0; i < form_->lvwData->Items()->Count(); ++i) {
        const QTreeWidgetItem* row = form_->lvwData->Items()->Item(i)->row();
        std::vector<QString> cells;
        for (int c = 0; c < form_->lvwData->widget()->columnCount(); ++c)
            cells.push_back(row->text(c));
        shown.push_back(cells);
    }
    return shown;
}

std::vector<int> AppHarness::images() const
{
    std::vector<int> images;
    for (int i = 0; i < form_->lvwData->Items()->Count(); ++i)
        images.push_back(form_->lvwData->Items()->Item(i)->ImageIndex());
    return images;
}

std::string AppHarness::status() const
{
    return form_->StatusBar1->SimpleText();
}

// Reads one level only; entries of submenus are not included.
std::vector<std::string> AppHarness::captions(const vcl::TMenuItem& menu)
{
    std::vector<std::string> captions;
    for (int i = 0; i < menu.Count(); ++i)
        captions.push_back(menu.Items(i)->Caption());
    return captions;
}

std::vector<std::string> AppHarness::popDisksCaptions() const
{
    return captions(*form_->popDisks->Items());
}

std::vector<std::string> AppHarness::smartsCaptions() const
{
    return captions(*form_->mnuSmarts);
}

std::vector<std::string> commandsSent(const sim::SimBus& bus)
{
    std::vector<std::string> commands;
    for (const sim::LoggedRequest& r : bus.log()) {
        if (r.kind == sim::LoggedRequest::Kind::Ata)
            commands.push_back(std::to_string(r.position) + " " + platform::requestName(r.ata));
        else if (r.kind == sim::LoggedRequest::Kind::Nvme)
            commands.push_back(std::to_string(r.position) + " " + platform::requestName(r.nvme));
    }
    return commands;
}

bool processEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        // Handles pending events for at most about 10 ms, so a steady stream of them cannot keep
        // the deadline from being checked.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

bool waitForWorkers(int timeoutMs)
{
    // Returns true at once when no thread is counted, so start the scan first. False means threads
    // were still counted at the deadline.
    return processEventsUntil([] { return vcl::TThread::Count() == 0; }, timeoutMs);
}

}  // namespace vantrel::testing
