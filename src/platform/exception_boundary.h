// The places where outside code enters the library: COM methods, exported functions, window
// procedures, JNI natives and thread entries. Their callers are the host, the system or the
// Java VM, none of which can take a C++ exception: one that reached them would end the host's
// process. Where the body of such a place can throw (an allocation, a platform call that
// allocates), it runs inside guardBoundary, which stops every exception there and answers the
// place's failure result instead.
#pragma once

#include <utility>

namespace lmx {

template <typename Result, typename Body>
Result guardBoundary(Result failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

// For a place that answers nothing.
template <typename Body>
void guardBoundary(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

}  // namespace lmx
