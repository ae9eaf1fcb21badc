#include "platform/shellapi.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstring>

namespace vantrel::platform {
namespace {

ShellOpener& installedOpener()
{
    static ShellOpener opener;
    return opener;
}

bool openOnDesktop(const ShellOpen& request)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(request.url), QUrl::StrictMode));
}

// Only a full address (web page, mail) is opened: a bare name or path would
// mean running or finding something, which is not this call's business here.
bool isOpenableAddress(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

HINSTANCE result(std::intptr_t code)
{
    return reinterpret_cast<HINSTANCE>(code);
}

}  // namespace

ScopedShellOpener::ScopedShellOpener(ShellOpener opener) : previous_(std::move(installedOpener()))
{
    installedOpener() = std::move(opener);
}

ScopedShellOpener::~ScopedShellOpener()
{
    installedOpener() = std::move(previous_);
}

}  // namespace vantrel::platform

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand)
{
    using namespace vantrel::platform;
    // Parameters go to a program being started, and nothing is started here.
    const bool hasParameters = parameters && *parameters;
    const bool opens = !operation || std::strcmp(operation, "open") == 0;
    if (!file || hasParameters || !opens)
        return result(SE_ERR_NOASSOC);

    const QUrl url(QString::fromUtf8(file), QUrl::StrictMode);
    if (!isOpenableAddress(url))
        return result(SE_ERR_NOASSOC);

    ShellOpen request;
    request.owner = owner;
    request.verb = "open";
    request.file = file;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.directory = directory ? directory : "";
    request.showCommand = showCommand;
    const ShellOpener& opener = installedOpener() ? installedOpener() : ShellOpener(openOnDesktop);
    return result(opener(request) ? kShellExecuteDone : SE_ERR_NOASSOC);
}
