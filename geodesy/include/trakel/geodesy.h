// The geodesy helpers under the include path they had when they lived with
// trakel; new code includes "geodesy/geodesy.h".
#pragma once

#include "geodesy/geodesy.h"
