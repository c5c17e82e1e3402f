#pragma once

namespace vistrel::test {

// While set on a thread, every operator new on that thread throws
// std::bad_alloc: how a test makes an operation run out of memory. A test
// binary that uses it has its operator new replaced, for every test in it.
extern thread_local bool refuseAllocations;

} // namespace vistrel::test
