#pragma once

#include "CallRecordViewModel.h"

// The video area of a call window: the call whose video it shows. The video views come on top of this model.
class CallVideoViewModel : public CallRecordViewModel {
    Q_OBJECT
public:
    using CallRecordViewModel::CallRecordViewModel;
};
