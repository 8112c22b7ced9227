#pragma once

#include "Error.h"

#include <functional>

class QAbstractItemView;
class QWidget;
class TVXAlertWindow;

// Presents error (its description and recovery suggestion, an OK button) as a sheet on sheet itself, a dialog
// shown over a window, so that it is not hidden behind the dialog. Main thread.
TVXAlertWindow *presentErrorOnSheet(QWidget *sheet, const Error &error);

// Runs action for a double click on a list or table where no row is (a double click on a row is the view's
// doubleClicked). Main thread.
void onDoubleClickOutsideRows(QAbstractItemView *view, std::function<void()> action);
