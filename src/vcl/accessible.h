#pragma once
// How the framework's windows reach assistive technology (screen readers).

namespace vcl {

// Makes a window shown modally (a form's ShowModal, a message box, a file
// dialog) known to assistive technology as a modal dialog. Qt describes a
// form's main window as a plain frame whatever its modality, a message box
// as an alert, and never reports a window as modal. Needs the Qt application;
// installing again does nothing.
void installAccessibleWindows();

}  // namespace vcl
