// The root of the framework's object classes: every object knows the constant type identifier
// of its concrete class, by which clients tell received messages apart without run-time type
// information, and gives a text form for logs.
#pragma once

#include "core/string/cstringex.h"
#include "platform/types.h"

namespace soa {
namespace messaging {

class TypedObject {
public:
    virtual ~TypedObject() {}
    virtual DWORD getTypeId() const = 0;
    // "OBJ %x@%x": the type identifier and the low 32 bits of the object's address.
    virtual core::CStringW toString() const;

protected:
    TypedObject() {}
    TypedObject(const TypedObject&) = delete;
    TypedObject& operator=(const TypedObject&) = delete;
};

}  // namespace messaging
}  // namespace soa
