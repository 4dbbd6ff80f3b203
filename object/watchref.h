// WatchRef: a non-owning reference to a Class object that reads null once the object is
// destroyed. Every watcher aimed at an object sits in a circular doubly linked ring whose head
// is the object's watcher field; the object's destructor clears and unlinks them all.
#pragma once

class Class;

class WatchRefBase {
public:
    WatchRefBase() = default;
    explicit WatchRefBase(Class *target) { Set(target); }
    // A copy is a new watcher on the same target; the ring links are never copied.
    WatchRefBase(const WatchRefBase &other) { Set(other.target_); }
    WatchRefBase &operator=(const WatchRefBase &other) {
        Set(other.target_);
        return *this;
    }
    virtual ~WatchRefBase() {
        if (target_) Detach(target_);
        target_ = nullptr;
    }

    // Re-aims the watcher; nothing happens when the target is already the same.
    // Inline, since most calls find the target unchanged (an Event's empty target, at its end).
    void Set(Class *target) {
        if (target != target_) Retarget(target);
    }
    Class *Target() const { return target_; }
    bool operator==(const Class *object) const { return target_ == object; }
    bool operator!=(const Class *object) const { return target_ != object; }

protected:
    void Retarget(Class *target);
    void Attach(Class *target);
    void Detach(Class *target);

private:
    friend class Class;
    WatchRefBase *prev_ = this;
    WatchRefBase *next_ = this;
    Class *target_ = nullptr;
};

// A watcher typed by its target's class (which must derive from Class).
template <class T>
class WatchRef : public WatchRefBase {
public:
    WatchRef() = default;
    WatchRef(T *target) : WatchRefBase(target) {}
    WatchRef(const WatchRef &other) = default;
    WatchRef &operator=(const WatchRef &other) = default;
    WatchRef &operator=(T *target) {
        Set(target);
        return *this;
    }

    T *Get() const { return static_cast<T *>(Target()); }
    T *operator->() const { return Get(); }
    explicit operator bool() const { return Target() != nullptr; }
};

// Equality of a watcher with a plain pointer.
inline bool WatchRefEquals(const WatchRefBase &ref, const Class *object) { return ref.Target() == object; }
