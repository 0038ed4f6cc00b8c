// The run-time keeps the record of the exceptions in flight per thread, in emulated
// thread-local storage that drags its own key and lock code into the link. The run has one
// thread, so one static record serves; defining the two accessors here keeps the run-time's
// own out. The record's layout is the run-time's: two words, zero at start.
namespace {
void* g_exceptionGlobals[4];
}  // namespace

// The runtime's own names, which these replace.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void* __cxa_get_globals() noexcept {
    return static_cast<void*>(g_exceptionGlobals);
}

// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void* __cxa_get_globals_fast() noexcept {
    return static_cast<void*>(g_exceptionGlobals);
}
