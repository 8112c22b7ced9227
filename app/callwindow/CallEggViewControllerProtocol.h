#pragma once

#include "CallEggTypes.h"

// A tile controller with a place in its window's stack (top, middle, bottom); its view draws by it.
class CallEggViewControllerProtocol {
public:
    virtual ~CallEggViewControllerProtocol() = default;
    virtual int eggPosition() const = 0;
    virtual void setEggPosition(int position) = 0;
};
