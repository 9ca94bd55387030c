// Test builds only (TOVIK_TEST_HOOKS), when TOVIK_TEST_LINE_BOXES is set:
// the overlay's line may be selected, which is what lets the engine report
// the boxes of its rows and characters on the accessibility bus (text that
// cannot be selected has none there). The demonstration's judge of its
// delivery screenshot reads them there. Other builds have no such hook.
#pragma once

#include <webkit2/webkit2.h>

namespace tovik::shell::gtk {

void expose_line_boxes(WebKitUserContentManager* content);

}  // namespace tovik::shell::gtk
