// The application's style, with the tool bars' extension icons loaded on their first use.
// Qt makes the extension button of every tool bar as the bar is made, and its standard icon
// opens every image-format plugin to find the one that reads it: a few milliseconds of each
// start, for a button that shows only when a bar overflows. Everything else is the style the
// application chose (its own, or the one named by -style or QT_STYLE_OVERRIDE).
#pragma once

class QApplication;

void Install_Deferred_Icon_Style(QApplication& application);
