#pragma once

#include <sigc++/sigc++.h>
#include <utility>

namespace vp {

// A callback bound to its owner's life: once the owner is gone, calling it does nothing (one
// that returns gives its type's default). Its copies are bound too, so it may be handed on
// as a std::function. sigc's tracking is not thread-safe: make, copy, call and drop it on
// the main thread (BackgroundQueue::async carries one across a worker for you).
template <typename Signature, typename Functor>
sigc::slot<Signature> whileAlive(const sigc::trackable& owner, Functor&& functor) {
    return sigc::track_obj(std::forward<Functor>(functor), owner);
}

} // namespace vp
