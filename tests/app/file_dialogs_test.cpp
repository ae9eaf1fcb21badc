/*
 * Checks file dialogs from the filter text to the chosen name. The helpers parseFilter and
 * withDefaultExtension are tested directly, and TSaveDialog is run against a scripted modal
 * handler that takes the user's place. That handler writes its answer through the request's
 * chosenFileName, after which Execute completes the extension and stores the result in FileName.
 * The last tests inspect the QFileDialog that makeFileDialog builds from a request, without
 * showing it.
 */
#include "vcl/dialogs.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>

namespace vcl {
namespace {

using vantrel::testing::TempDir;

// Descriptions and patterns alternate between the bars. The two blanks after "SMART" belong to the
// text and must survive parsing and display.
const std::string kSmtFilter = "SMART  data files (*.smt)|*.SMT|All files (*.*)|*.*";

TEST(FileDialogs, FilterEntries)
{
    const std::vector<FilterEntry> entries = parseFilter(kSmtFilter);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].description, "SMART  data files (*.smt)");
    EXPECT_EQ(entries[0].patterns, "*.SMT");
    EXPECT_EQ(entries[1].description, "All files (*.*)");
    EXPECT_EQ(entries[1].patterns, "*.*");
    EXPECT_TRUE(parseFilter("").empty());
    // A description without a pattern after it gives no entry. In the next line "Odd" is dropped
    // for the same reason, while "*.log;*.txt" stays together as the patterns of one entry.
    EXPECT_TRUE(parseFilter("Lonely description").empty());
    EXPECT_EQ(parseFilter("Logs|*.log;*.txt|Odd").size(), 1u);
}

TEST(FileDialogs, DefaultExtensionOnlyWhereNoneIsTyped)
{
    struct Case {
        const char* typed;
        const char* chosen;
    };
    // Any typed extension is kept, not just the default one. The leading dot of ".hidden" does not
    // count as an extension, and a path that ends in a slash has no file name to extend.
    const Case cases[] = {
        {"table", "table.SMT"},
        {"/home/user/table", "/home/user/table.SMT"},
        {"table.smt", "table.smt"},
        {"table.old", "table.old"},
        {"/home/user.d/table", "/home/user.d/table.SMT"},  // a dot in a folder is no extension
        {".hidden", ".hidden.SMT"},
        {"/home/user/", "/home/user/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(withDefaultExtension(c.typed, "SMT"), c.chosen);
    }
    EXPECT_EQ(withDefaultExtension("table", ""), "table");
}

TEST(FileDialogs, ExecuteAnswersThroughTheModalSeam)
{
    TempDir dir;
    // This file must exist before the second Execute: its bare name is then kept, while "new",
    // which does not exist, gets ".SMT".
    vantrel::testing::writeFile(dir / "README", "exists");
    std::vector<ModalRequest> seen;
    std::vector<std::string> answers{dir / "new", dir / "README", ""};
    ScopedModalHandler handler([&](const ModalRequest& request) {
        seen.push_back(request);
        // The request is recorded first, so its index is size minus one. With at(), a fourth,
        // unscripted dialog would throw instead of reading past the answers.
        const std::string answer = answers.at(seen.size() - 1);
        if (answer.empty())
            return IDCANCEL;
        *request.chosenFileName = answer;
        return IDOK;
    });
    TSaveDialog dialog(nullptr);
    dialog.DefaultExt = "SMT";
    dialog.Filter = kSmtFilter;
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir / "new.SMT");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir / "README");  // an existing file keeps its name
    EXPECT_FALSE(dialog.Execute());
    // Cancelling leaves the name from the previous run in place.
    EXPECT_EQ(dialog.FileName, dir / "README");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].kind, ModalRequest::Kind::SaveDialog);
    EXPECT_EQ(seen[0].caption, "Save As");
    EXPECT_EQ(seen[0].filter, kSmtFilter);
    EXPECT_EQ(seen[0].defaultExt, "SMT");
    EXPECT_EQ(seen[0].fileName, "");
    // The second dialog starts from the name the first one ended with, extension included.
    EXPECT_EQ(seen[1].fileName, dir / "new.SMT");
}

// The real dialog, built but never shown.
TEST(FileDialogs, RealDialogShowsTheFilterAsGiven)
{
    TempDir dir;
    ModalRequest request;
    request.kind = ModalRequest::Kind::SaveDialog;
    request.caption = "Save As";
    request.filter = kSmtFilter;
    request.defaultExt = "SMT";
    request.fileName = dir / "last.SMT";
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(request);

    EXPECT_EQ(dialog->windowTitle(), "Save As");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    // The children are looked up by the object names that Qt's own widget dialog uses. They can be
    // absent, for instance with a native dialog, hence the null checks before use.
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 2);
    EXPECT_EQ(types->itemText(0), "SMART  data files (*.smt)");  // both blanks
    EXPECT_EQ(types->itemText(1), "All files (*.*)");
    EXPECT_EQ(dialog->selectedNameFilter(), "SMART  data files (*.smt)");
    // The one path in the request is split: its folder becomes the dialog's directory and its last
    // part the name field.
    EXPECT_EQ(dialog->directory().absolutePath(), QString::fromStdString(dir.path().string()));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "last.SMT");

    // What is listed follows the entry's own patterns; "*.*" lists every file.
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->nameFilters(), QStringList{"*.SMT"});
    // A key press changes the entry as a user would, which makes the combo box emit its activated
    // signal; setting the index from code would not.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(types, &down);
    EXPECT_EQ(dialog->selectedNameFilter(), "All files (*.*)");
    EXPECT_EQ(model->nameFilters(), QStringList{"*"});
}

TEST(FileDialogs, RealOpenDialogTakesNamesThatDoNotExist)
{
    ModalRequest request;
    request.kind = ModalRequest::Kind::OpenDialog;
    request.caption = "Open";
    request.filter = "Text files (*.txt)|*.TXT|All files (*.*)|*.*";
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(request);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // AnyFile accepts a typed name with no file behind it, which ExistingFile would reject.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog->selectedNameFilter(), "Text files (*.txt)");
}

}  // namespace
}  // namespace vcl
