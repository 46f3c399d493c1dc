// Page controls with the original platform's page size: a page's client area is the control's
// size less 8 pixels across and 28 down (the tabs above it, a border around it), whatever the
// style's own frame and tab heights, so that a layout made for that platform fits its pages.
#pragma once

class QTabWidget;

// Gives the control's pages that client area, now and on every resize.
void UseDesignPageArea(QTabWidget& pages);
