/*
 * Routes modal boxes either to an installed handler or to the real window. ScopedModalHandler
 * swaps the handler in and puts the former one back on destruction, so nested scopes must end in
 * reverse order.
 */
#include "vcl/modal.h"

#include "vcl/forms.h"
#include "vcl/text.h"

#include <QMessageBox>

namespace vcl {
namespace {

ModalHandler& installedHandler()
{
    static ModalHandler handler;
    return handler;
}

}  // namespace

ScopedModalHandler::ScopedModalHandler(ModalHandler handler) : previous_(std::move(installedHandler()))
{
    // The move above leaves the stored handler unspecified, so it must be assigned here.
    installedHandler() = std::move(handler);
}

ScopedModalHandler::~ScopedModalHandler()
{
    installedHandler() = std::move(previous_);
}

int runModal(const ModalRequest& request, const std::function<int()>& show)
{
    if (installedHandler())
        return installedHandler()(request);
    return show();
}

void ShowMessage(const std::string& text)
{
    // The caption is empty while no Application exists.
    const std::string caption = Application ? Application->Title : std::string{};
    runModal({ModalRequest::Kind::Message, caption, text, MB_OK}, [&] {
        QMessageBox box(QMessageBox::NoIcon, toQString(caption), toQString(text),
                        QMessageBox::Ok, activeWindow());
        box.exec();
        return IDOK;
    });
}

}  // namespace vcl
