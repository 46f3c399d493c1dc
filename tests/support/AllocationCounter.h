// Counts every allocation made through the global operator new in a test program, so that tests
// can show that an operation allocates nothing. Link the test_allocation_counter object library
// to replace operator new; a program without it must not call AllocationCount.
#pragma once

namespace testsupport {

// Allocations made so far by this program, on every thread.
long AllocationCount();

} // namespace testsupport
