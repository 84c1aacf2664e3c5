/*
 * Passes main's count and array through uncopied, so argv must outlive this object.
 */
#include "platform/arguments.h"

namespace pallimor::platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv) : count_(argc), values_(argv) {}

}  // namespace pallimor::platform
