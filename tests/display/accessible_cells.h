#pragma once
// The cells of the program's list as a screen reader reads them from the
// AT-SPI bus (through the AT-SPI client library, in a process of its own).

#include <QString>

#include <vector>

namespace vantrel::testing {

struct AccessibleCell {
    QString role;
    QString name;
    QString description;
};

// The cells of the first table this process shows on the bus (in `window`
// only, when named), header cells included, in the bridge's order. The
// program's events run meanwhile. Fails the current test and returns nothing
// when the bus shows no table in time.
std::vector<AccessibleCell> accessibleCells(const QString& window = {});

}  // namespace vantrel::testing
