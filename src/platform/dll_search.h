// Keeps DLLs planted beside the program or in the current directory from
// being loaded into it.
#pragma once

namespace quorvel::platform {

// Limits the DLLs this process loads by name to the Windows system directory.
// Where the system cannot do that (Windows 7 without its loader update), it
// at least takes the current directory out of the search. Call it first
// thing, before anything can load a DLL. Does nothing on other systems.
void RestrictDllSearch();

}  // namespace quorvel::platform
