#include "platform/dll_search.h"

namespace quorvel::platform {

// Other systems never look for shared libraries in the current directory.
void RestrictDllSearch() {}

}  // namespace quorvel::platform
