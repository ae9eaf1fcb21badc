/*
 * Turns the lines of the AT-SPI cells client into role, name and description records.
 */
#include "accessible_cells.h"

#include "accessible_windows.h"

namespace vantrel::testing {
namespace {

QString unescaped(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<AccessibleCell> accessibleCells(const QString& window)
{
    std::vector<AccessibleCell> cells;
    const QStringList args = window.isEmpty() ? QStringList{} : QStringList{window};
    for (const QString& line : atspiClientLines(VANTREL_ATSPI_CELLS_CLIENT, args)) {
        const QStringList fields = line.split('\t');
        // Fields are split before unescaping, so an escaped tab inside a name cannot add a field.
        // Lines without exactly three fields are dropped.
        if (fields.size() == 3)
            cells.push_back({fields[0], unescaped(fields[1]), unescaped(fields[2])});
    }
    return cells;
}

}  // namespace vantrel::testing
