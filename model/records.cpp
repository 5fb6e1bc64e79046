#include "model/records.hpp"

#include <sys/mman.h>

#include <new>
#include <type_traits>

namespace chan {

static_assert(std::is_trivially_default_constructible_v<State>, "records must be plain data");

StatePtr make_state() {
    // A private anonymous mapping comes as fresh zero pages: nothing is
    // touched. (Mapped directly rather than through calloc, so that a
    // sanitizer's allocator does not write the shadow of the whole block on
    // every allocation and release.)
    void* p = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return StatePtr(static_cast<State*>(p));
}

void StateFree::operator()(State* s) const { munmap(s, sizeof(State)); }

}  // namespace chan
