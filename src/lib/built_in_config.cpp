// The built-in configuration record. The generator fills it with constants,
// so handing it out needs no file, network, clock or allocation.
#include "lib/built_in_config.h"

#include "lib/generated_tables.h"

namespace tovik {

const BuiltInConfig& build_context() { return generated::built_in_config; }

}  // namespace tovik
