// The main window's controls in plain words, one table for the whole Inspector: what each is
// ("the public key box"), what it holds or does, and the page that shows it. The companion strip
// says it of the control under the mouse; every page names a control with its meaning beside it.
#pragma once

#include <QString>

#include <string_view>

namespace inspector {

struct TControlWords {
    const char* name;    // its objectName, as the window's code and captions call it
    const char* meaning; // what it is, in a few words: "the public key box"
    const char* words;   // what it holds or does
    const char* page;    // the Inspector page that shows it
};

// The control of that objectName; nullptr for a name that is no control of the main window.
const TControlWords* FindControl(std::string_view objectName);

// "txtPubKey (the public key box)"; the bare name for one the table does not know.
QString ControlName(std::string_view objectName);

} // namespace inspector
