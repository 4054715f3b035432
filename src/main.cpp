// Placeholder entry until the command tree lands.
#include "platform/dll_search.h"

#ifdef _WIN32
int wmain() {
  quorvel::platform::RestrictDllSearch();
  return 0;
}
#else
int main() {
  quorvel::platform::RestrictDllSearch();
  return 0;
}
#endif
