// An AMF0 reader for the script tags of an FLV file (onMetaData above all):
// numbers, booleans, strings, long strings, objects, ECMA arrays, strict
// arrays, dates, null and undefined, plus the rarer XML documents, typed
// objects and references. It reads from bytes in memory, never past their
// end, and a budget bounds the nesting depth, the number of values and the
// text kept, so a hostile tag costs no more than the budget allows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvalin::inspect {

// The type markers of AMF0, with the format's values.
enum class Amf0Type : uint8_t {
    Number = 0x00,
    Boolean = 0x01,
    String = 0x02,
    Object = 0x03,
    MovieClip = 0x04,  // reserved, never written
    Null = 0x05,
    Undefined = 0x06,
    Reference = 0x07,
    EcmaArray = 0x08,
    ObjectEnd = 0x09,
    StrictArray = 0x0A,
    Date = 0x0B,
    LongString = 0x0C,
    Unsupported = 0x0D,
    RecordSet = 0x0E,  // reserved, never written
    XmlDocument = 0x0F,
    TypedObject = 0x10,
    AvmPlusObject = 0x11,  // switches to AMF3, which this reader does not read
};

struct Amf0Value {
    Amf0Type type = Amf0Type::Undefined;
    double number = 0;  // Number, Date (milliseconds since 1970), Reference (its index)
    bool boolean = false;
    int16_t timezone = 0;  // Date: minutes, as written
    std::string text;      // String, LongString, XmlDocument; a TypedObject's class name
    bool textCut = false;  // text holds only the first bytes of a longer text
    // Object, EcmaArray, TypedObject: the name and the value of each member
    // in order. StrictArray: the elements, with empty names.
    std::vector<std::string> memberNames;
    std::vector<Amf0Value> memberValues;

    // The member of that name, or null.
    const Amf0Value* member(const std::string& name) const;
};

struct Amf0Budget {
    unsigned maxDepth = 32;        // objects and arrays inside each other
    uint64_t maxValues = 1 << 16;  // values read in all
    size_t maxTextBytes = 4096;    // kept of each text; the rest is passed over
    uint64_t valuesRead = 0;
};

// Reads one value at bytes[at], moving at past it. False when the bytes end
// inside the value, a marker is unknown or the budget is spent; error then
// says why, and value holds what was read before that point.
bool readAmf0Value(const uint8_t* bytes, size_t size, size_t& at, Amf0Value& value,
                   Amf0Budget& budget, std::string& error);

// A script tag's data: the event name (an AMF0 string) and the value after
// it. False as above; name is empty when the data does not begin with a string.
bool readScriptData(const uint8_t* bytes, size_t size, std::string& name, Amf0Value& value,
                    Amf0Budget& budget, std::string& error);

}  // namespace corvalin::inspect
