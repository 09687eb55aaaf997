// A test program's precompiled headers: its code's, and the test framework.
#pragma once

#include "precompiled.h"

#include <gtest/gtest.h>
