// The run-time's default terminate handler prints the exception's demangled type name, and
// linking it brings in the whole name demangler: most of the executable's code. Defining
// it here keeps the run-time's own out of the link. The run catches everything it throws,
// so this is reached only by a fault of our own, and ends the process quietly.
#include <stdlib.h>

namespace __gnu_cxx {
// The runtime's own name, which this replaces.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,misc-use-internal-linkage)
[[noreturn]] void __verbose_terminate_handler() {
    abort();
}
}  // namespace __gnu_cxx
