#pragma once

#include <functional>

// Runs work on a thread of its own while the event loop goes on without
// user input: the windows repaint while a save waits for another program's
// lock, and nothing can be clicked into the middle of it. waiting is
// called every quarter of a second until work is done, to say what it
// waits for.
void runAside(const std::function<void()> &work, const std::function<void()> &waiting);
