// The process entry's platform layer on Linux: the running executable's path,
// the message pump and platform hooks, the splash image, the modal-dialog
// event pump, and the pieces of one pass of the restart loop that `main`
// strings together (splash, main loop, end of pass).
#pragma once

// The path of the running executable, read once from "/proc/self/exe" (and
// printed as "ExeName= %s"); the empty text when it cannot be read.
const char* GetExecutablePath();
// Changes the working directory to the executable's folder, so every relative
// name of a run (the game file, "splash.png", the bundle) is found beside it.
// False when the folder is unknown or cannot be entered.
bool ChangeToExecutableFolder();

// The platform message pump; nothing to pump on this platform (the X events
// are drained by the main loop and the dialog pump).
void ProcessMessages();
// The orientation lock that the options file asks for (the flags stay stored
// for os_lock_orientation). A desktop window has no orientation to lock, so
// there is nothing to do on this platform.
void OS_LockOrientation(bool landscape, bool portrait, bool landscapeFlipped);

// X events (an XEvent) of the game window, as the main loop handles them.
union _XEvent;
void Runner_DispatchEvent(union _XEvent* event);
// Drains the window's pending events through Runner_DispatchEvent.
void Runner_PumpEvents();
// Drains them while a modal dialog is open: events of the dialog window go to
// the dialog, the close message and exposes are handled, the rest dropped.
void Runner_PumpDialogEvents();

// Draws the splash image over the window; a negative frame frees its data.
void DrawSplash(int frame);
// Runs the window's events while a modal dialog is open.
void ModalDialogPump();

// One pass of the restart loop, after StartRunner: the 180 splash frames when
// "splash.png" is in the bundle, then the main loop while the game runs.
void Runner_ShowSplash();
void Runner_MainLoop();
// The end of a pass: shutdown of the run, the "-exit" game turned into the
// pending game change, the restart command line, and the run state freed.
void Runner_FinishPass();
// The pass's run ends at once, as at the end of a pass but without the
// game's end events: the rooms and instances, the end of the run, the
// shutdown of every subsystem, the window and the run state go.
void Runner_DropPass();
// The process's before-exit step (Process_Exit), for a run that ends in the
// middle (the end of a "-headless" run, a fatal error with "-noerrors"): on
// the main thread, Runner_DropPass. Off it, or while a pass already ends, only what
// must not be lost: the files the game left open are written, the profile
// report of "-profiledump" and the input recording are closed, the game pads
// go, and the sound device closes (the system OpenAL library's own exit
// clean-up fails an assertion, and the process aborts, on a device left open).
void Runner_BeforeExit();
