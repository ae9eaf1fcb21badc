#pragma once
// The program's start-up, up to its message loop.

namespace vantrel {

// Initialises the application object, gives it its title and help file, then
// creates the forms, the main window first: the disk listing runs while it is
// created, before any window is shown. The message loop (Application->Run())
// follows.
// `helpFile` is the help file's fixed path: each build of the program has its
// own (the build tree's copy, or the installed one).
void startUp(const char* helpFile);

}  // namespace vantrel
