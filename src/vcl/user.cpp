#include "vcl/user.h"

#include "vcl/forms.h"
#include "vcl/modal.h"
#include "vcl/text.h"

#include <QMessageBox>
#include <QPushButton>

namespace vcl {

int MessageBoxA(HWND owner, const char* text, const char* caption, unsigned type)
{
    const std::string body = text ? text : "";
    const std::string title = caption ? caption : "Error";
    return runModal({ModalRequest::Kind::MessageBox, title, body, type}, [&] {
        QMessageBox box(type & MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon,
                        toQString(title), toQString(body), QMessageBox::Ok, owner);
        if (type & MB_HELP) {
            // Help opens the help and leaves the box up, as the system box does.
            // Only its owner waits on the box, so the help window it opens
            // can be read while the box is still up.
            box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
            QPushButton* help = box.addButton(QMessageBox::Help);
            help->disconnect();
            QObject::connect(help, &QPushButton::clicked, [] {
                if (Application)
                    Application->HelpJump("Introduction");
            });
        }
        box.exec();
        return IDOK;
    });
}

}  // namespace vcl
