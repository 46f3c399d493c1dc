// The wait cursor while the main window's command runs, as desktop programs show it: over every
// window of the program from the guard's making to its end, however the command ends. A box the
// user must answer meanwhile gets the ordinary cursor back for as long as it is open.
#pragma once

// Shows the wait cursor over the whole application for the guard's lifetime (on the thread of
// the windows, once the application object exists; elsewhere it does nothing). Guards nest.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    bool fShown = false;
};

// While a box waits for the user during a command: the ordinary arrow over the wait cursor, for
// the guard's lifetime; nothing when no wait cursor is shown.
class TUserAnswerCursor {
public:
    TUserAnswerCursor();
    ~TUserAnswerCursor();
    TUserAnswerCursor(const TUserAnswerCursor&) = delete;
    TUserAnswerCursor& operator=(const TUserAnswerCursor&) = delete;

private:
    bool fShown = false;
};
