// The program's parts as `main` hands them to `run`: the built-in
// configuration, the set-up parts and the command bodies.
#pragma once

#include "lib/startup.h"

namespace tovik {

Program make_program();

}  // namespace tovik
