// Stack: a singly linked stack of values (the layout reader's include stack and others).
#pragma once

#include "core/console/common.h"

#include <new>

template <class T>
class Stack {
public:
    Stack() = default;
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;
    ~Stack() { Clear(); }

    void Push(const T &value) {
        Node *node = new (std::nothrow) Node{value, head_};
        if (!node) Com_RaiseError(SEVERITY_DROP, "Stack::Push : Out of memory");
        head_ = node;
    }
    // The top value, removed; a default value (null for pointers) when empty.
    T Pop() {
        if (!head_) return T();
        Node *node = head_;
        T value = node->value;
        head_ = node->next;
        delete node;
        return value;
    }
    T Top() const { return head_ ? head_->value : T(); }
    bool Empty() const { return head_ == nullptr; }
    void Clear() {
        while (head_) Pop();
    }

private:
    struct Node {
        T value;
        Node *next;
    };
    Node *head_ = nullptr;
};
