// A control of the main window named as every Inspector page names it: with its plain meaning
// beside it, from the companion strip's one table of the window's controls.
#pragma once

#include <QString>

#include <string_view>

namespace inspector {

// "txtPubKey (the public key box)"; the bare name for one the table does not know.
QString ControlName(std::string_view objectName);

} // namespace inspector
