#include "vcl/dialogs.h"

#include "vcl/forms.h"
#include "vcl/text.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>

namespace vcl {
namespace {

// Patterns as a list for the file system model. "*.*" lists every file, as
// users of such filters expect, not only names with a dot.
QStringList qtPatterns(const std::string& patterns)
{
    QStringList list;
    for (const QString& pattern : toQString(patterns).split(';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        list << (trimmed == "*.*" ? QString("*") : trimmed);
    }
    return list;
}

int showFileDialog(const ModalRequest& request, std::string& chosen)
{
    const std::unique_ptr<QFileDialog> dialog = makeFileDialog(request);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return IDCANCEL;
    chosen = QFile::encodeName(dialog->selectedFiles().front()).toStdString();
    return IDOK;
}

}  // namespace

std::vector<FilterEntry> parseFilter(const std::string& filter)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0; !filter.empty();) {
        const std::size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    std::vector<FilterEntry> entries;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
        entries.push_back({parts[i], parts[i + 1]});
    return entries;
}

std::string withDefaultExtension(const std::string& name, const std::string& extension)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > base;
    if (hasExtension || extension.empty() || base == name.size())
        return name;
    return name + "." + extension;
}

TOpenDialog::TOpenDialog(TComponent* owner) : TOpenDialog(owner, ModalRequest::Kind::OpenDialog) {}

TOpenDialog::TOpenDialog(TComponent* owner, ModalRequest::Kind kind) : TComponent(owner), kind_(kind) {}

TSaveDialog::TSaveDialog(TComponent* owner) : TOpenDialog(owner, ModalRequest::Kind::SaveDialog) {}

bool TOpenDialog::Execute()
{
    ModalRequest request;
    request.kind = kind_;
    request.caption = kind_ == ModalRequest::Kind::SaveDialog ? "Save As" : "Open";
    request.filter = Filter;
    request.defaultExt = DefaultExt;
    request.fileName = FileName;
    std::string chosen;
    request.chosenFileName = &chosen;
    if (runModal(request, [&] { return showFileDialog(request, chosen); }) != IDOK || chosen.empty())
        return false;
    // A file or device that exists is taken by the name it has.
    const bool exists = QFileInfo::exists(QFile::decodeName(QByteArray::fromStdString(chosen)));
    FileName = exists ? chosen : withDefaultExtension(chosen, DefaultExt);
    return true;
}

std::unique_ptr<QFileDialog> makeFileDialog(const ModalRequest& request)
{
    auto dialog = std::make_unique<QFileDialog>(activeWindow(), toQString(request.caption));
    QFileDialog* d = dialog.get();
    d->setOption(QFileDialog::DontUseNativeDialog);
    // A name that does not exist yet is accepted by both; the command reports
    // what it cannot open.
    d->setFileMode(QFileDialog::AnyFile);
    if (request.kind == ModalRequest::Kind::SaveDialog) {
        d->setAcceptMode(QFileDialog::AcceptSave);
        d->setOption(QFileDialog::DontConfirmOverwrite);
    }

    const std::vector<FilterEntry> entries = parseFilter(request.filter);
    if (!entries.empty()) {
        QStringList descriptions;
        for (const FilterEntry& entry : entries)
            descriptions << toQString(entry.description);
        d->setNameFilters(descriptions);
        // Qt folds runs of blanks in the descriptions and takes its patterns
        // from their brackets; the list shows the descriptions as given, and
        // the entry's own patterns decide which files are listed.
        auto* types = d->findChild<QComboBox*>("fileTypeCombo");
        auto* model = d->findChild<QFileSystemModel*>();
        auto usePatterns = [model, entries](int index) {
            if (model && index >= 0 && static_cast<std::size_t>(index) < entries.size())
                model->setNameFilters(qtPatterns(entries[static_cast<std::size_t>(index)].patterns));
        };
        if (types) {
            for (int i = 0; i < types->count() && i < descriptions.size(); ++i)
                types->setItemText(i, descriptions[i]);
            QObject::connect(types, qOverload<int>(&QComboBox::activated), d, usePatterns);
        }
        usePatterns(0);
    }
    if (!request.fileName.empty())
        d->selectFile(QFile::decodeName(QByteArray::fromStdString(request.fileName)));
    return dialog;
}

}  // namespace vcl
