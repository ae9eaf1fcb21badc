#pragma once
// Every modal box of the program passes through here, so headless tests can
// answer it instead of a user.

#include <functional>
#include <string>

namespace vcl {

class TForm;

// Win32 message box styles and answers the program uses.
constexpr unsigned MB_OK = 0x00000000u;
constexpr unsigned MB_ICONERROR = 0x00000010u;
constexpr unsigned MB_HELP = 0x00004000u;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct ModalRequest {
    enum class Kind { Message, MessageBox, Exception, Form, OpenDialog, SaveDialog };
    Kind kind = Kind::Message;
    std::string caption;
    std::string text;
    unsigned style = MB_OK;  // MessageBox only
    TForm* form = nullptr;   // Form only: the form shown modally, filled in

    // File dialogs: what the dialog offers, and where the answer goes. A
    // handler that answers IDOK puts the chosen name in *chosenFileName first;
    // IDCANCEL leaves it alone.
    std::string filter{};  // "Description|pattern|Description|pattern..."
    std::string defaultExt{};
    std::string fileName{};
    std::string* chosenFileName = nullptr;
};

// Answers a modal request with the button pressed (IDOK, or IDCANCEL for a
// file dialog), or a form's modal result.
using ModalHandler = std::function<int(const ModalRequest&)>;

// Installs a handler for the rest of the scope; modal boxes then never block.
class ScopedModalHandler {
public:
    explicit ScopedModalHandler(ModalHandler handler);
    ~ScopedModalHandler();
    ScopedModalHandler(const ScopedModalHandler&) = delete;
    ScopedModalHandler& operator=(const ScopedModalHandler&) = delete;

private:
    ModalHandler previous_;
};

// Runs `show` (the real modal window) unless a handler is installed.
int runModal(const ModalRequest& request, const std::function<int()>& show);

// The plain message dialog: application title as caption, OK, no icon.
void ShowMessage(const std::string& text);

}  // namespace vcl
