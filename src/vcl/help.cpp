/*
 * Shows an HTML help file in a separate window with Contents, Back and Forward buttons. Each
 * ShowTopic call reads the file again through load(), and then either jumps to the topic's anchor
 * and raises the window, or hides the window and reports the problem through runModal. The window
 * is built once and reused between calls.
 */
#include "vcl/help.h"

#include "vcl/forms.h"
#include "vcl/modal.h"

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QUrl>

namespace vcl {

THelpWindow::THelpWindow() : window_(new QMainWindow), browser_(new QTextBrowser)
{
    // Closing the main window ends the program even while help is open.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->resize(620, 520);
    window_->setCentralWidget(browser_);
    // Only the help file's own anchors are followed; an outside address is
    // never opened from here.
    browser_->setOpenExternalLinks(false);

    QToolBar* tools = window_->addToolBar("Help");
    tools->setMovable(false);
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction* contents = tools->addAction("&Contents");
    QAction* back = tools->addAction("&Back");
    QAction* forward = tools->addAction("&Forward");
    // Both start disabled because there is no history yet; the browser's signals connected below
    // switch them from then on.
    back->setEnabled(false);
    forward->setEnabled(false);
    // The browser is the connection's context object, so this lambda, which captures this, is
    // disconnected when the browser is destroyed.
    QObject::connect(contents, &QAction::triggered, browser_, [this] {
        QUrl top = browser_->source();
        top.setFragment({});
        browser_->setSource(top, QTextDocument::HtmlResource);
        browser_->verticalScrollBar()->setValue(0);
    });
    QObject::connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
    QObject::connect(forward, &QAction::triggered, browser_, &QTextBrowser::forward);
    QObject::connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    QObject::connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
}

THelpWindow::~THelpWindow()
{
    // The browser is a child of the window and goes with it. If the window has already been
    // destroyed, the QPointer is null and the delete does nothing.
    delete window_.data();
}

// Fills `problem` only on failure. The file is first read directly, which yields the system's own
// error text for the message, and only then handed to the browser.
bool THelpWindow::load(const std::string& file, std::string& problem)
{
    if (file.empty()) {
        problem = "No help file has been set.";
        return false;
    }
    QFile help(QString::fromStdString(file));
    if (!help.open(QIODevice::ReadOnly)) {
        problem = help.errorString().toStdString() + ".";
        return false;
    }
    const QByteArray content = help.readAll();
    // readAll returns whatever it got before a failure, so a partial read shows up only in the
    // error state.
    if (help.error() != QFileDevice::NoError) {
        problem = help.errorString().toStdString() + ".";
        return false;
    }
    if (content.trimmed().isEmpty()) {
        problem = "It holds no help text.";
        return false;
    }
    // Read it through the browser, which then resolves the file's own links.
    browser_->setSource(QUrl::fromLocalFile(help.fileName()), QTextDocument::HtmlResource);
    // Catches a file that has markup but no visible text, which the check on the raw bytes lets
    // through.
    if (browser_->document()->toPlainText().trimmed().isEmpty()) {
        problem = "It holds no help text.";
        return false;
    }
    return true;
}

bool THelpWindow::ShowTopic(const std::string& file, const std::string& topic, const std::string& caption)
{
    std::string problem;
    if (!load(file, problem)) {
        const std::string text = "The help file cannot be shown.\n\n" + (file.empty() ? "" : file + "\n") + problem;
        // A window still open from an earlier topic would otherwise stay up behind the error
        // message.
        window_->hide();
        runModal({ModalRequest::Kind::MessageBox, caption, text, MB_OK | MB_ICONERROR}, [&] {
            QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                            QMessageBox::Ok, activeWindow());
            box.exec();
            return IDOK;
        });
        return false;
    }

    // load() has just set the source to the bare file address, so only the fragment needs adding.
    QUrl at = browser_->source();
    at.setFragment(QString::fromStdString(topic));
    browser_->setSource(at, QTextDocument::HtmlResource);
    browser_->scrollToAnchor(QString::fromStdString(topic));
    // Back leads through the pages read since this jump, not the ones before.
    browser_->clearHistory();
    window_->setWindowTitle(QString::fromStdString(caption + " Help"));

    // Centred only the first time, so that later calls leave the window where the user has put it.
    if (!shownOnce_) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        shownOnce_ = true;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

}  // namespace vcl
