// Container: a growable array addressed from 1, the list type of the object system and the
// widget library. Element arrays are constructed and destroyed as arrays, so class elements
// (str, EventParam, WatchRef) are default-constructed on growth and copied by assignment.
#pragma once

#include "core/console/common.h"
#include "object/object_limits.h"

#include <algorithm>

template <class T>
class Container {
public:
    Container() = default;
    Container(const Container &other) { *this = other; }
    Container &operator=(const Container &other) {
        if (this == &other) return *this;
        FreeStorage();
        if (other.count_ > 0) {
            SetCapacity(other.count_);
            for (int i = 0; i < other.count_; i++) items_[i] = other.items_[i];
            count_ = other.count_;
        }
        return *this;
    }
    ~Container() { FreeStorage(); }

    int NumObjects() const { return count_; }
    int MaxObjects() const { return capacity_; }

    // n <= 0 frees the array; otherwise the capacity becomes max(n, count), keeping the elements.
    void SetCapacity(int n) {
        if (n <= 0) {
            FreeStorage();
            return;
        }
        int capacity = std::max(n, count_);
        T *array = new T[capacity];
        for (int i = 0; i < count_; i++) array[i] = items_[i];
        delete[] items_;
        items_ = array;
        capacity_ = capacity;
    }

    // Returns the new element's index. The value is copied first, so appending an element of this
    // very container stays safe when the array moves.
    int Append(const T &value) {
        if (!items_ || count_ == capacity_) {
            T copy = value;
            SetCapacity(items_ ? capacity_ * 2 : CONTAINER_FIRST_CAPACITY);
            items_[count_] = copy;
        } else {
            items_[count_] = value;
        }
        return ++count_;
    }

    T &ObjectAt(int n) const {
        if (n < 1 || n > count_) Com_RaiseError(SEVERITY_DROP, "Container::ObjectAt : index out of range");
        return items_[n - 1];
    }

    // Grows the count up to n; an index outside 1..capacity is refused (below 1 as well: it would
    // address memory before the array).
    T *AddressOfObjectAt(int n) {
        if (n < 1 || n > capacity_)
            Com_RaiseError(SEVERITY_DROP, "Container::AddressOfObjectAt : index is greater than maxobjects");
        if (n > count_) count_ = n;
        return &items_[n - 1];
    }

    void RemoveObjectAt(int n) {
        if (!items_) {
            Com_DevPrint("Container::RemoveObjectAt : Empty list\n");
            return;
        }
        if (n < 1 || n > count_) Com_RaiseError(SEVERITY_DROP, "Container::RemoveObjectAt : index out of range");
        for (int i = n; i < count_; i++) items_[i - 1] = items_[i];
        count_--;
        items_[count_] = T();  // release what the vacated slot held
    }

    void RemoveObject(const T &value) {
        int index = IndexOfObject(value);
        if (index == 0) {
            Com_DevPrint("Container::RemoveObject : Object not in list\n");
            return;
        }
        RemoveObjectAt(index);
    }

    // The index of the first element equal to value, 0 when none.
    int IndexOfObject(const T &value) const {
        for (int i = 0; i < count_; i++)
            if (items_[i] == value) return i + 1;
        return 0;
    }
    bool ObjectInList(const T &value) const { return IndexOfObject(value) != 0; }

    // Sorts with a C-style comparison of two element pointers (negative, 0, positive).
    void Sort(int (*compare)(const void *, const void *)) {
        if (!items_) {
            Com_DevPrint("Container::Sort : Empty list\n");
            return;
        }
        std::sort(items_, items_ + count_, [compare](const T &a, const T &b) { return compare(&a, &b) < 0; });
    }

    // Empties the list but keeps the array for reuse; the elements go back to their default.
    void ClearObjectList() {
        for (int i = 0; i < count_; i++) items_[i] = T();
        count_ = 0;
    }

    // Hands the array over (the list becomes empty without freeing it) and takes one over: lets
    // the Event pool keep argument arrays, with their elements' buffers, from one Event to the next.
    T *DetachStorage(int *capacity) {
        T *items = items_;
        *capacity = capacity_;
        items_ = nullptr;
        count_ = capacity_ = 0;
        return items;
    }
    void AdoptStorage(T *items, int capacity) {
        FreeStorage();
        items_ = items;
        capacity_ = items ? capacity : 0;
    }

    void FreeStorage() {
        delete[] items_;
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

private:
    T *items_ = nullptr;
    int count_ = 0;
    int capacity_ = 0;
};
