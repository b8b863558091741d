// Holding a worker thread's console text for the main thread to print.
#pragma once

#include <string>

// While set for the calling thread, what the release and debug consoles would
// print on it is appended to `*held` instead, for the main thread to print at
// a point of its own, in order with its own lines (a worker's text would
// otherwise land in the middle of them). Null ends the hold.
void Console_HoldThreadOutput(std::string* held);
