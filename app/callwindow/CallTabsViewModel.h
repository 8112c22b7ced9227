#pragma once

#include "CallRecordViewModel.h"

// The tab area of a call window, under its tiles: the call it works on (the window's call, or its consultation call
// while that one is in front). The buttons and tabs that act on it come on top of this model.
class CallTabsViewModel : public CallRecordViewModel {
    Q_OBJECT
public:
    using CallRecordViewModel::CallRecordViewModel;
};
