// The checked reader lives in the infrastructure layer so that every layer, the IVS record
// parser included, reads through the same class. Core code keeps including it by this name.
#pragma once

#include "rodir/ByteReader.h"
