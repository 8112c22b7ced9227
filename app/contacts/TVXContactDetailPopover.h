#pragma once

#include "TVXContactDetailViewController.h"
