#pragma once
// Connects the view kit to the window program at start.

// The Qt UiHost in use runs every dialog of the program through the
// dialog runner from now on.
void installDialogRunner();
