#include "model/records.hpp"

#include <new>
#include <type_traits>

namespace chan {

static_assert(std::is_trivially_default_constructible_v<State>, "records must be plain data");

StatePtr make_state() {
    // calloc of a block this large maps fresh zero pages: nothing is touched.
    void* p = std::calloc(1, sizeof(State));
    if (!p) throw std::bad_alloc();
    return StatePtr(static_cast<State*>(p));
}

}  // namespace chan
