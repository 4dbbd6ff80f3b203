// The watcher ring of WatchRef: linking into and out of a target's ring.
#include "object/watchref.h"

#include "object/class.h"

void WatchRefBase::Retarget(Class *target) {
    if (target_) Detach(target_);
    target_ = target;
    if (target) Attach(target);
}

void WatchRefBase::Attach(Class *target) {
    WatchRefBase *head = target->watchers_;
    if (!head) {
        target->watchers_ = this;
        prev_ = next_ = this;
        return;
    }
    // Linked in before the head: the end of the ring.
    prev_ = head->prev_;
    next_ = head;
    head->prev_->next_ = this;
    head->prev_ = this;
}

void WatchRefBase::Detach(Class *target) {
    if (target->watchers_ == this) target->watchers_ = (next_ == this) ? nullptr : next_;
    prev_->next_ = next_;
    next_->prev_ = prev_;
    prev_ = next_ = this;
}
