#include "vcl/forms.h"

#include "vcl/modal.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

namespace vcl {

TApplication* Application = nullptr;

namespace {

// The frame a window manager adds around the client area of a sizeable
// window: the outer sizes of form descriptions include it.
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 27;

// Menu hovers would otherwise replace the status bar's text with their tips.
class StatusTipFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StatusTip; }
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr)
{
    if (!QApplication::instance())
        qt_ = std::make_unique<QApplication>(argc, argv);
    Application = this;
}

TApplication::~TApplication()
{
    freeComponents();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    QApplication::setApplicationName("Vantrel");
    QApplication::setApplicationVersion("1.0.0.0");
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    QApplication::setApplicationDisplayName(QString::fromStdString(Title));
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ShowException(const std::exception& e)
{
    runModal({ModalRequest::Kind::Exception, Title, e.what(), MB_OK}, [&] {
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(Title), QString::fromUtf8(e.what()),
                        QMessageBox::Ok, activeWindow());
        box.exec();
        return IDOK;
    });
}

bool TApplication::HelpJump(const std::string&)
{
    return false;
}

void TApplication::Dispatch(const TNotifyEvent& handler, TObject* sender)
{
    if (!handler)
        return;
    try {
        handler(sender);
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void Fire(const TNotifyEvent& handler, TObject* sender)
{
    if (Application)
        Application->Dispatch(handler, sender);
    else if (handler)
        handler(sender);
}

QWidget* activeWindow()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (Application && Application->MainForm())
        return Application->MainForm()->window();
    return nullptr;
}

TForm::TForm(TComponent* owner) : TComponent(owner), window_(new QMainWindow)
{
    window_->installEventFilter(new StatusTipFilter(window_));
    // Form descriptions size their controls for an 8 point sans serif face,
    // 11 pixels high.
    QFont font = window_->font();
    font.setPixelSize(11);
    window_->setFont(font);
}

TForm::~TForm()
{
    freeComponents();
    delete window_.data();
}

void TForm::AfterConstruction()
{
    Fire(OnCreate, this);
}

void TForm::setCaption(const std::string& caption)
{
    window_->setWindowTitle(QString::fromStdString(caption));
}

std::string TForm::Caption() const
{
    return window_->windowTitle().toStdString();
}

void TForm::setBounds(int width, int height)
{
    window_->resize(width - kFrameWidth, height - kFrameHeight);
}

void TForm::setIcon(const std::string& resource)
{
    window_->setWindowIcon(QIcon(QString::fromStdString(resource)));
}

void TForm::Show()
{
    // With no window manager to place it, the form centres itself.
    if (position_ == TPosition::poScreenCenter && !shownOnce_) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window_->size() + QSize(kFrameWidth, kFrameHeight));
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    shownOnce_ = true;
    window_->show();
}

void TForm::Close()
{
    window_->close();
}

}  // namespace vcl
