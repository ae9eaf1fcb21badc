#pragma once
// The program's own help engine: the help file is HTML whose topics are
// anchors, shown in a help window of its own at the topic asked for.

#include <QPointer>
#include <string>

class QMainWindow;
class QTextBrowser;

namespace vcl {

class THelpWindow {
public:
    THelpWindow();
    ~THelpWindow();
    THelpWindow(const THelpWindow&) = delete;
    THelpWindow& operator=(const THelpWindow&) = delete;

    // Shows `file` at the anchor `topic` (at its top when there is no such
    // anchor). A file that cannot be read, or holds no text, is reported in
    // a message box captioned `caption` instead, and false returned.
    bool ShowTopic(const std::string& file, const std::string& topic, const std::string& caption);

    QMainWindow* window() const { return window_; }
    QTextBrowser* browser() const { return browser_; }

private:
    bool load(const std::string& file, std::string& problem);

    QPointer<QMainWindow> window_;
    QTextBrowser* browser_ = nullptr;
    bool shownOnce_ = false;
};

}  // namespace vcl
