#pragma once
// Reading a modal window from the outside while the program's own modal loop
// runs, as a user's tools see it.

#include <functional>

class QWidget;

namespace vantrel::testing {

// Runs `open`, which shows a modal window (message box, modal form), calls
// `inspect` with that window once it is up, then closes it. `inspect` may run
// events itself. A modal window that does not come up and get inspected
// within ten seconds is closed anyway, so no test hangs.
void inspectModalWindow(const std::function<void()>& open, const std::function<void(QWidget*)>& inspect);

}  // namespace vantrel::testing
