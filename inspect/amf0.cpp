/*
 * Decodes AMF0 values from a byte range into a tree of Amf0Value nodes by recursive descent.
 * readScriptData takes two values in a row through readAmf0Value, which sets a reader at the given
 * position and hands back the one it reached. The reader's value() branches on the marker byte,
 * and objects and arrays call it again one level deeper. The budget and the error text belong to
 * the caller and are shared by all levels, so the value count adds up over calls that pass the
 * same budget.
 */
#include "amf0.h"

#include <cstring>

#include "base/byte_order.h"

namespace corvalin::inspect {

namespace {

class Amf0Reader {
public:
    Amf0Reader(const uint8_t* bytes, size_t size, size_t at, Amf0Budget& budget, std::string& error)
        : bytes_(bytes), size_(size), at_(at), budget_(budget), error_(error) {}

    size_t at() const { return at_; }

    // Counts the value before reading its marker, so containers and their members draw on one
    // total: with maxValues 65536 the 65537th value fails. depth is the number of containers
    // around this value, 0 at the top. On failure, out keeps its type and whatever was decoded so
    // far.
    bool value(Amf0Value& out, unsigned depth) {
        if (++budget_.valuesRead > budget_.maxValues)
            return fail("more values than the reader keeps");
        uint8_t marker = 0;
        if (!byte(marker)) return false;
        out.type = static_cast<Amf0Type>(marker);
        switch (out.type) {
            case Amf0Type::Number:
                return number(out.number);
            case Amf0Type::Boolean: {
                uint8_t b = 0;
                if (!byte(b)) return false;
                out.boolean = b != 0;
                return true;
            }
            case Amf0Type::String:
            case Amf0Type::LongString:
            case Amf0Type::XmlDocument: {
                uint32_t length = 0;
                if (!(out.type == Amf0Type::String ? be16(length) : be32(length))) return false;
                return text(length, out.text, out.textCut);
            }
            case Amf0Type::Null:
            case Amf0Type::Undefined:
            case Amf0Type::Unsupported:
                return true;
            case Amf0Type::Reference: {
                uint32_t index = 0;
                if (!be16(index)) return false;
                out.number = index;
                return true;
            }
            case Amf0Type::Date: {
                uint32_t zone = 0;
                if (!number(out.number) || !be16(zone)) return false;
                // The two bytes arrive unsigned in zone, and the cast restores the sign: 0xFFC4 is
                // 65476 and becomes -60 minutes.
                out.timezone = static_cast<int16_t>(zone);
                return true;
            }
            case Amf0Type::Object:
                return members(out, depth);
            case Amf0Type::TypedObject: {
                uint32_t length = 0;
                if (!be16(length) || !text(length, out.text, out.textCut)) return false;
                return members(out, depth);
            }
            case Amf0Type::EcmaArray: {
                // The count is only a hint; the members run to the end marker.
                uint32_t ignored = 0;
                if (!be32(ignored)) return false;
                return members(out, depth);
            }
            case Amf0Type::StrictArray:
                return elements(out, depth);
            default:
                return fail("unknown AMF0 type marker " + std::to_string(marker));
        }
    }

private:
    // Keeps a message that is already there, so callers can return false up the recursion without
    // replacing the reason. It also means that error must be empty on entry for a new reason to
    // show.
    bool fail(const std::string& why) {
        if (error_.empty()) error_ = why + " at byte " + std::to_string(at_);
        return false;
    }
    // Relies on at_ <= size_, which readAmf0Value establishes and each advance after this check
    // preserves. Subtracting cannot wrap then, whereas at_ + count could.
    bool left(size_t count) {
        if (size_ - at_ >= count) return true;
        return fail("the data ends inside a value");
    }
    bool byte(uint8_t& out) {
        if (!left(1)) return false;
        out = bytes_[at_++];
        return true;
    }
    bool be16(uint32_t& out) {
        if (!left(2)) return false;
        out = readBig16(bytes_ + at_);
        at_ += 2;
        return true;
    }
    bool be32(uint32_t& out) {
        if (!left(4)) return false;
        out = readBig32(bytes_ + at_);
        at_ += 4;
        return true;
    }
    bool number(double& out) {
        if (!left(8)) return false;
        const uint64_t bits = readBig64(bytes_ + at_);
        at_ += 8;
        // Copies the bit pattern, since a cast from uint64_t to double would convert the integer's
        // value instead.
        std::memcpy(&out, &bits, sizeof out);
        return true;
    }
    // Keeps the first maxTextBytes of length bytes and passes over the rest.
    bool text(uint32_t length, std::string& out, bool& cut) {
        if (!left(length)) return false;
        const size_t kept = length < budget_.maxTextBytes ? length : budget_.maxTextBytes;
        out.assign(reinterpret_cast<const char*>(bytes_ + at_), kept);
        cut = kept < length;
        // Advances by the full length, not by kept, or the next marker would be read from the
        // middle of the text: with a limit of 4096, a text of 5000 bytes keeps 4096, sets cut and
        // moves on 5000.
        at_ += length;
        return true;
    }
    bool enter(unsigned depth) {
        // With maxDepth 32, containers at depths 0 to 31 are entered and one at depth 32 is
        // refused; a plain value at depth 32 still passes. This bounds the recursion and so the
        // stack.
        if (depth >= budget_.maxDepth) return fail("values nested deeper than the reader goes");
        return true;
    }

    // Name and value pairs up to the end marker: an empty name followed by
    // the object-end type. Writers that leave the marker out at the very
    // end of the tag are common, so the end of the data ends the list too.
    bool members(Amf0Value& out, unsigned depth) {
        if (!enter(depth)) return false;
        for (;;) {
            if (at_ == size_) return true;
            uint32_t length = 0;
            if (!be16(length)) return false;
            std::string name;
            bool cut = false;
            if (!text(length, name, cut)) return false;
            // The end marker is the bytes 00 00 09. An empty name before any other type byte is an
            // ordinary member with an empty name, so the type byte is looked at before it is
            // consumed.
            if (length == 0 && at_ < size_ && bytes_[at_] == uint8_t(Amf0Type::ObjectEnd)) {
                ++at_;
                return true;
            }
            // Name and value are added together before the value is read, which keeps the two
            // vectors the same length and leaves a partly read member in place on failure. The
            // recursion grows only the child's own vectors, so the reference to back() stays
            // valid.
            out.memberNames.push_back(std::move(name));
            out.memberValues.emplace_back();
            if (!value(out.memberValues.back(), depth + 1)) return false;
        }
    }

    bool elements(Amf0Value& out, unsigned depth) {
        if (!enter(depth)) return false;
        uint32_t count = 0;
        if (!be32(count)) return false;
        // Every element takes at least its marker byte.
        if (count > size_ - at_) return fail("a strict array counts more elements than bytes");
        for (uint32_t i = 0; i < count; ++i) {
            out.memberNames.emplace_back();
            out.memberValues.emplace_back();
            if (!value(out.memberValues.back(), depth + 1)) return false;
        }
        return true;
    }

    const uint8_t* bytes_;
    size_t size_;
    size_t at_;
    Amf0Budget& budget_;
    std::string& error_;
};

}  // namespace

// A linear search in file order: of duplicate names the first wins. The pointer leads into
// memberValues and is good only until that vector changes or its owner goes.
const Amf0Value* Amf0Value::member(const std::string& name) const {
    for (size_t i = 0; i < memberNames.size() && i < memberValues.size(); ++i)
        if (memberNames[i] == name) return &memberValues[i];
    return nullptr;
}

bool readAmf0Value(const uint8_t* bytes, size_t size, size_t& at, Amf0Value& value,
                   Amf0Budget& budget, std::string& error) {
    // Brings a position past the end back to size, which the reader's subtractions need; the read
    // then fails as data that ends inside a value.
    if (at > size) at = size;
    Amf0Reader reader(bytes, size, at, budget, error);
    const bool read = reader.value(value, 0);
    // Written back on failure too, so the caller sees where reading stopped.
    at = reader.at();
    return read;
}

bool readScriptData(const uint8_t* bytes, size_t size, std::string& name, Amf0Value& value,
                    Amf0Budget& budget, std::string& error) {
    name.clear();
    size_t at = 0;
    Amf0Value event;
    if (!readAmf0Value(bytes, size, at, event, budget, error)) return false;
    // Only the short string type counts as an event name; a LongString is refused as well. The
    // second value continues from at and from the same budget, so the name has already used one of
    // its values.
    if (event.type != Amf0Type::String) {
        error = "the script data does not begin with an event name";
        return false;
    }
    name = event.text;
    return readAmf0Value(bytes, size, at, value, budget, error);
}

}  // namespace corvalin::inspect
