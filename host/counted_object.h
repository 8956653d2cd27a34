// The object model every object handed to the host follows: the primary
// interface table first, then a 32-bit reference count, then one table per
// secondary interface (the concrete class's further bases, in order), then the
// object's own data.
//
// A concrete class derives from CountedObject<Primary> and then from each
// secondary interface, and overrides addRef, release and findInterface once,
// forwarding to CountedObject's. Because the secondary interfaces declare the
// same three slots, that one override fills slots 0..2 of every table, so all
// tables of an object share one count and one lookup.
#pragma once

#include <atomic>
#include <new>

#include "interfaces.h"

namespace corvalin {

template <class Primary>
class CountedObject : public Primary {
public:
    CountedObject(const CountedObject&) = delete;
    CountedObject& operator=(const CountedObject&) = delete;

    int32_t CORVALIN_CALL addRef() override { return count_.fetch_add(1) + 1; }

    // During destruction the count reads 1, so that nothing destroys the
    // object a second time.
    int32_t CORVALIN_CALL release() override {
        const int32_t remaining = count_.fetch_sub(1) - 1;
        if (remaining != 0) return remaining;
        count_.store(1);
        delete this;
        return 0;
    }

    // The primary identifier and Xunk give the object itself. A concrete class
    // with secondary tables tests their identifiers first and then calls this.
    void* CORVALIN_CALL findInterface(uint32_t interfaceId) override {
        if (interfaceId == Primary::id || interfaceId == Xunk::id)
            return static_cast<Primary*>(this);
        return nullptr;
    }

protected:
    CountedObject() = default;
    // The destroying operation: it lands in the primary table after the
    // interface's own slots, where the host never calls it.
    virtual ~CountedObject() = default;

private:
    std::atomic<int32_t> count_{0};
};

static_assert(sizeof(std::atomic<int32_t>) == 4 && std::atomic<int32_t>::is_always_lock_free,
              "the host sees the count as a plain 32-bit word after the primary table");

// The creation convention: allocate the object with count 0, store the table
// the caller asked for into *out, take the first reference through that table
// and answer true. When the allocation fails, *out is left as it was and the
// answer is false; nothing escapes as an exception.
template <class Object, class Table, class... Arguments>
bool handOut(Table** out, Arguments&&... arguments) {
    if (!out) return false;
    Object* object = nullptr;
    try {
        object = new (std::nothrow) Object(static_cast<Arguments&&>(arguments)...);
    } catch (...) {
        return false;
    }
    if (!object) return false;
    Table* table = static_cast<Table*>(object);
    *out = table;
    table->addRef();
    return true;
}

}  // namespace corvalin
