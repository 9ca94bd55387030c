// PendingUpdate: the update found by the last check, waiting to be
// installed; registered empty at start-up, behind its own lock.
#pragma once

#include <memory>

#include "lib/guarded.h"

namespace tovik {

struct AvailableUpdate;  // what the desktop updater found

struct PendingUpdate {
  Guarded<std::shared_ptr<const AvailableUpdate>> slot;
};

}  // namespace tovik
