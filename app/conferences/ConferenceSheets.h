#pragma once

#include "Error.h"

class QWidget;
class TVXAlertWindow;

// Presents error (its description and recovery suggestion, an OK button) as a sheet on sheet itself, a dialog
// shown over a window, so that it is not hidden behind the dialog. Main thread.
TVXAlertWindow *presentErrorOnSheet(QWidget *sheet, const Error &error);
