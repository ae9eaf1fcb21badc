#pragma once
// The application object and forms.

#include "vcl/classes.h"
#include "vcl/graphics.h"

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QEventLoop;
#include <QMainWindow>
class QWidget;

namespace vcl {

class TForm;
class THelpWindow;

class TApplication : public TComponent {
public:
    // Makes the Qt application unless one exists; `Application` names this
    // object while it lives, and the one it replaced afterwards.
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void Initialize();
    std::string Title;
    std::string HelpFile;

    // Creates a form owned by the application; the first one becomes the main form.
    template <class Form>
    void CreateForm(Form*& reference)
    {
        reference = new Form(this);
        // The application frees its forms; their globals must not outlive them.
        clearReferences_.push_back([&reference] { reference = nullptr; });
        reference->AfterConstruction();
        if (!mainForm_)
            mainForm_ = reference;
    }

    TForm* MainForm() const { return mainForm_; }

    // Shows the main form and dispatches events until it closes.
    void Run();

    void ShowException(const std::exception& e);

    // Opens the help file in the help window at the topic with this jump
    // identifier; false when the file could not be shown (the help engine
    // has said why in its own message box).
    bool HelpJump(const std::string& topic);
    // The help window, once help has been asked for.
    THelpWindow* HelpWindow() const { return help_.get(); }

    // Runs an event handler the way the message loop does: an exception that
    // escapes it is shown in the exception box and the program goes on.
    void Dispatch(const TNotifyEvent& handler, TObject* sender);

private:
    std::unique_ptr<QApplication> qt_;
    TApplication* previous_;
    std::vector<std::function<void()>> clearReferences_;
    std::unique_ptr<THelpWindow> help_;
    TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// Calls a handler through the application (or directly when there is none).
void Fire(const TNotifyEvent& handler, TObject* sender);

// The window a modal box should belong to.
QWidget* activeWindow();

enum class TPosition { poDesigned, poScreenCenter };

// A sizeable window with a frame, or a fixed-size dialog frame with only a
// close box.
enum class TFormBorderStyle { bsSizeable, bsDialog };

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

class TForm : public TComponent {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Raises OnCreate once the whole object, derived parts included, exists.
    void AfterConstruction();
    TNotifyEvent OnCreate;

    void setCaption(const std::string& caption);
    std::string Caption() const;
    // Outer size as the framework counts it, frame included.
    void setBounds(int width, int height);
    // Size of the area inside the frame, where the controls lie.
    void setClientSize(int width, int height);
    void setPosition(TPosition position) { position_ = position; }
    // Where a form placed as designed shows its frame on the screen.
    void setDesignedOrigin(int left, int top);
    void setBorderStyle(TFormBorderStyle style);
    void setIcon(const std::string& resource);
    // The form's own cursor, over its client area and frame.
    void setCursor(TCursor cursor);
    TCursor Cursor() const { return cursor_; }
    // The form's font by face name and height (negative: pixels, as form
    // descriptions give it). A face the system lacks is replaced by the
    // closest one of similar width, so fixed layouts keep their texts whole.
    void setFont(const std::string& name, int height);

    void Show();
    void Close();

    // Shows the form and returns when it closes, with its modal result
    // (mrCancel when closed by its close box). Headless tests answer instead.
    int ShowModal();
    int ModalResult() const { return modalResult_; }
    // A non-zero result closes a modal form.
    void setModalResult(int result);

    QMainWindow* window() const { return window_; }
    // The area that holds controls placed at fixed positions.
    QWidget* client();

private:
    QPointer<QMainWindow> window_;
    TPosition position_ = TPosition::poDesigned;
    int designedLeft_ = 0;
    int designedTop_ = 0;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
    bool shownOnce_ = false;
    int modalResult_ = mrNone;
    QEventLoop* modalLoop_ = nullptr;
    TCursor cursor_ = crDefault;
};

}  // namespace vcl
