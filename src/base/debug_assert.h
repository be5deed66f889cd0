#pragma once

// Checks a state the code itself guarantees (never bad input, which gets a coded error). On in the
// test build (KAVRI_DEBUG_ASSERTS), compiled out in the shipped program; independent of NDEBUG,
// which the release build types define.
#ifdef KAVRI_DEBUG_ASSERTS
#include <cstdio>
#include <cstdlib>
#define KAVRI_DEBUG_ASSERT(condition)                                                        \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)
#else
#define KAVRI_DEBUG_ASSERT(condition) \
  do {                                \
  } while (false)
#endif
