#pragma once
// The program's start-up, up to its message loop.

namespace vantrel {

// Initialises the application object, gives it its title and help file, then
// creates the forms, the main window first: the disk listing runs while it is
// created, before any window is shown. The message loop (Application->Run())
// follows.
void startUp();

}  // namespace vantrel
