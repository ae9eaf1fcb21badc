#pragma once
// The program's top-level windows as a screen reader reads them from the
// AT-SPI bus (through the AT-SPI client library, in a process of its own),
// not as Qt's objects describe themselves.

#include <QString>
#include <QStringList>

#include <vector>

namespace vantrel::testing {

struct AccessibleWindow {
    QString role;        // AT-SPI role name: "frame", "dialog", ...
    QStringList states;  // AT-SPI state names: "modal", "showing", ...
    QString name;
};

// This process's windows on the bus, hidden ones included, once it shows a
// window of each of `names` (a name given twice: two such windows). The
// program's events run meanwhile, so its bridge can answer. Fails the current
// test and returns nothing when the bus does not show them within a timeout.
std::vector<AccessibleWindow> accessibleWindows(const QStringList& names);

// Runs an AT-SPI client script on this process (its pid, then `args`) while
// the program's events run; the lines it printed. Fails the current test and
// returns none when the client fails or does not end in time.
QStringList atspiClientLines(const QString& script, const QStringList& args);

}  // namespace vantrel::testing
