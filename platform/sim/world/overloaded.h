// One visitor out of several handlers, for std::visit over a variant: each alternative goes to
// the handler that takes it, and an alternative no handler takes does not compile.
#pragma once

namespace sim {

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace sim
