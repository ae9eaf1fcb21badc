#include "vcl/forms.h"

#include "vcl/accessible.h"
#include "vcl/help.h"
#include "vcl/modal.h"
#include "vcl/text.h"
#include "vcl/thread.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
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

// Ends a form's modal loop however the window goes away (OK, close box).
class HideWatcher : public QObject {
public:
    explicit HideWatcher(QEventLoop& loop) : loop_(loop) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide)
            loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr), previous_(Application)
{
    if (!QApplication::instance())
        qt_ = std::make_unique<QApplication>(argc, argv);
    installAccessibleWindows();
    Application = this;
}

TApplication::~TApplication()
{
    TThread::DetachAll();
    freeComponents();
    for (const auto& clear : clearReferences_)
        clear();
    if (Application == this)
        Application = previous_;
}

void TApplication::Initialize()
{
    QApplication::setApplicationName("Vantrel");
    // Ties the windows to the installed menu entry (io.github.vantrel.desktop).
    QGuiApplication::setDesktopFileName("io.github.vantrel");
    QApplication::setApplicationVersion("1.0.0.0");
}

void TApplication::Run()
{
    if (!mainForm_)
        return;
    // Title stays out of Qt's application display name, which Qt would append
    // to every window title on a real display.
    mainForm_->Show();
    QApplication::exec();
}

void TApplication::ShowException(const std::exception& e)
{
    runModal({ModalRequest::Kind::Exception, Title, e.what(), MB_OK}, [&] {
        QMessageBox box(QMessageBox::Critical, toQString(Title), toQString(e.what()),
                        QMessageBox::Ok, activeWindow());
        box.exec();
        return IDOK;
    });
}

bool TApplication::HelpJump(const std::string& topic)
{
    if (!help_)
        help_ = std::make_unique<THelpWindow>();
    return help_->ShowTopic(HelpFile, topic, Title);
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
    // Also for forms made under a Qt application of their own.
    installAccessibleWindows();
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
    window_->setWindowTitle(toQString(caption));
}

std::string TForm::Caption() const
{
    return fromQString(window_->windowTitle());
}

void TForm::setBounds(int width, int height)
{
    window_->resize(width - kFrameWidth, height - kFrameHeight);
}

void TForm::setClientSize(int width, int height)
{
    if (borderStyle_ == TFormBorderStyle::bsDialog)
        window_->setFixedSize(width, height);
    else
        window_->resize(width, height);
}

void TForm::setDesignedOrigin(int left, int top)
{
    designedLeft_ = left;
    designedTop_ = top;
}

void TForm::setBorderStyle(TFormBorderStyle style)
{
    borderStyle_ = style;
    if (style == TFormBorderStyle::bsDialog) {
        window_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        window_->setFixedSize(window_->size());
    }
}

QWidget* TForm::client()
{
    if (!window_->centralWidget())
        window_->setCentralWidget(new QWidget);
    return window_->centralWidget();
}

void TForm::setFont(const std::string& name, int height)
{
    // The classic 8 point dialog face is narrower than the usual Linux sans
    // faces; a condensed face keeps designed labels from running into each other.
    static const bool substituted = [] {
        QFont::insertSubstitutions("MS Sans Serif", {"DejaVu Sans Condensed", "Liberation Sans Narrow"});
        return true;
    }();
    (void)substituted;
    QFont font = window_->font();
    font.setFamilies({QString::fromStdString(name), font.family()});
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
        font.setPointSize(height);
    window_->setFont(font);
}

void TForm::setIcon(const std::string& resource)
{
    window_->setWindowIcon(QIcon(QString::fromStdString(resource)));
}

void TForm::setCursor(TCursor cursor)
{
    cursor_ = cursor;
    applyCursor(window_, cursor);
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
    } else if (position_ == TPosition::poDesigned && !shownOnce_ && (designedLeft_ || designedTop_)) {
        window_->move(designedLeft_, designedTop_);
    }
    shownOnce_ = true;
    window_->show();
}

void TForm::Close()
{
    window_->close();
}

int TForm::ShowModal()
{
    ModalRequest request{ModalRequest::Kind::Form, Caption(), {}, MB_OK};
    request.form = this;
    return runModal(request, [this] {
        modalResult_ = mrNone;
        QEventLoop loop;
        HideWatcher watcher(loop);
        window_->installEventFilter(&watcher);
        window_->setWindowModality(Qt::ApplicationModal);
        modalLoop_ = &loop;
        Show();
        window_->activateWindow();
        loop.exec(QEventLoop::DialogExec);
        modalLoop_ = nullptr;
        if (window_) {
            window_->removeEventFilter(&watcher);
            window_->hide();
            window_->setWindowModality(Qt::NonModal);
        }
        return modalResult_ == mrNone ? mrCancel : modalResult_;
    });
}

void TForm::setModalResult(int result)
{
    modalResult_ = result;
    if (result != mrNone && modalLoop_)
        window_->hide();
}

}  // namespace vcl
