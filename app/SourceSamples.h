// The pool's sources kept for their measurement by the program, not by the pool: the store of
// every sample the key generator hands over, and the program's rule that a source's health-test
// cutoffs follow its latest finished assessment, whichever tool made it. main owns the store for
// the run and wires it here.
#pragma once

#include "app/InspectedWindow.h"

class TForm1;
class TSampleStore;

// Feeds store from the window's key generator from now on, and returns the window's view with
// the store and the assessment hook added. store must outlive the window; nothing is fed when
// start-up could not make the generator.
TInspectedWindow ConnectSampleStore(TForm1& form, TSampleStore& store);
